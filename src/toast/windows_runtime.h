// The Windows Runtime entry points of combase.dll, loaded from the system
// folder once per process (never from the installer's own folder), and an
// owner for the runtime's strings.
#pragma once

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>

#include <string_view>

struct WindowsRuntimeFunctions {
  HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
  HRESULT(WINAPI* activate_instance)(HSTRING class_id, IInspectable** instance);
  HRESULT(WINAPI* create_string)(const WCHAR* text, UINT32 length, HSTRING* string);
  HRESULT(WINAPI* delete_string)(HSTRING string);
  const WCHAR*(WINAPI* string_raw_buffer)(HSTRING string, UINT32* length);
};

// The functions, or nullptr when combase.dll or one of them is missing.
const WindowsRuntimeFunctions* WindowsRuntime();

// Owns one runtime string; null when the runtime is missing or the string
// could not be made (and for an empty text, which the runtime writes as null).
class RuntimeString {
 public:
  explicit RuntimeString(std::wstring_view text);
  ~RuntimeString();
  RuntimeString(const RuntimeString&) = delete;
  RuntimeString& operator=(const RuntimeString&) = delete;

  HSTRING get() const { return string_; }

 private:
  HSTRING string_ = nullptr;
};

// The text of a runtime string (empty for null).
std::wstring_view RuntimeStringView(HSTRING string);
