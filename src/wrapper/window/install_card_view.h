// What the install flow asks of the installer's window. The window
// implements it over its controls; tests implement it with a recorder. Every
// call comes on the window thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A modal box over the window: 1 confirm, 2 cancel, 8 close button, 0 other.
struct BoxRequest {
  const char* card = "";
  std::wstring title;
  std::wstring content;
  std::wstring confirm_text;
  std::wstring cancel_text;
};

enum class InstallOption { kStartMenuLink, kDesktopLink, kAutoStart };

class InstallCardView {
 public:
  virtual ~InstallCardView() = default;

  virtual HWND WindowHandle() const = 0;
  virtual std::string_view CurrentCard() const = 0;
  // The window's card change, with what each transition does to the window.
  virtual void SwitchCard(std::string_view to, bool legacy) = 0;

  // The installing card.
  virtual void SetProgressText(const std::wstring& text) = 0;
  virtual void SetProgressTextColor(uint32_t argb) = 0;
  virtual void SetProgressValue(int value) = 0;
  // Close button hidden and disabled while locked.
  virtual void LockClose(bool lock) = 0;

  virtual int ShowBox(const BoxRequest& box) = 0;
  // Hides the window, stops the job once and closes the window.
  virtual void Exit() = 0;
  // True once the window is on its way out (a quit or a stop): the job's
  // failure that follows from it is not shown.
  virtual bool Exiting() const = 0;
  // Asks the window to close with code 1, through its close handling.
  virtual void RequestClose() = 0;

  // The custom card.
  virtual std::wstring InstallFolderText() const = 0;
  virtual void SetInstallFolderText(const std::wstring& folder) = 0;
  virtual bool IsOptionSelected(InstallOption option) const = 0;
  // The folder picker; nothing when cancelled or the item has no path.
  virtual std::optional<std::wstring> PickFolder() = 0;

  // Runs a task later on the window thread. The poster may be kept and
  // called by any thread, also after the window is gone; it then returns
  // false and drops the task.
  using TaskPoster = std::function<bool(std::function<void()>)>;
  virtual TaskPoster GetTaskPoster() const = 0;
};
