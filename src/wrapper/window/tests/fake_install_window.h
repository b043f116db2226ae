// A recording window and recording actions for the install flow's tests:
// every call is appended to one journal, so tests check what happened and in
// which order.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "src/wrapper/window/install_card_view.h"
#include "src/wrapper/window/install_window_actions.h"

namespace window_test {

class FakeCardView : public InstallCardView {
 public:
  HWND WindowHandle() const override { return reinterpret_cast<HWND>(0x1234); }
  std::string_view CurrentCard() const override { return card; }
  void SwitchCard(std::string_view to, bool legacy) override {
    journal.push_back("switch " + std::string(to) + (legacy ? " legacy" : ""));
    card = std::string(to);
  }
  void SetProgressText(const std::wstring& text) override { progress_text = text; }
  void SetProgressTextColor(uint32_t argb) override { text_color = argb; }
  void SetProgressValue(int value) override { progress_value = value; }
  void LockClose(bool lock) override {
    locked = lock;
    journal.push_back(lock ? "lock" : "unlock");
  }
  int ShowBox(const BoxRequest& box) override {
    boxes.push_back(box);
    journal.push_back(std::string("box ") + box.card);
    return 1;
  }
  void Exit() override { journal.push_back("exit"); }
  bool Exiting() const override { return exiting; }
  void RequestClose() override { journal.push_back("close"); }
  std::wstring InstallFolderText() const override { return folder; }
  void SetInstallFolderText(const std::wstring& text) override { folder = text; }
  bool IsOptionSelected(InstallOption option) const override { return options.at(option); }
  std::optional<std::wstring> PickFolder() override { return picked; }
  TaskPoster GetTaskPoster() const override {
    auto queue = tasks;
    return [queue](std::function<void()> task) {
      queue->push_back(std::move(task));
      return true;
    };
  }
  // Runs what other threads posted, as the window thread would.
  void RunPosted() {
    while (!tasks->empty()) {
      auto task = std::move(tasks->front());
      tasks->pop_front();
      task();
    }
  }

  std::vector<std::string> journal;
  std::string card = "install_start_card";
  std::wstring progress_text;
  uint32_t text_color = 0;
  int progress_value = -1;
  bool locked = false;
  bool exiting = false;
  std::vector<BoxRequest> boxes;
  std::wstring folder = L"C:\\Program Files\\Morvale\\Pellora";
  std::map<InstallOption, bool> options = {
      {InstallOption::kStartMenuLink, true}, {InstallOption::kDesktopLink, true}, {InstallOption::kAutoStart, true}};
  std::optional<std::wstring> picked;
  std::shared_ptr<std::deque<std::function<void()>>> tasks = std::make_shared<std::deque<std::function<void()>>>();
};

// Actions that record into `journal` and answer from the fields.
struct FakeSystem {
  std::vector<std::string>& journal;
  bool has_job = true;
  bool installed = false;
  int client_type = 0;
  std::wstring main_version = L"3.0.91.0";
  uint32_t auto_start_switch = 1;
  bool store_running = false;
  std::vector<std::pair<std::string, ClickParams>> clicks;
  std::vector<ContinueInstallTaskInfo> saved_tasks;
  std::vector<std::string> uris;
  std::map<wchar_t, std::pair<bool, bool>> drives;  // letter -> {usb, ntfs}

  InstallWindowActions Actions() {
    InstallWindowActions a;
    auto log = [this](std::string line) { journal.push_back(std::move(line)); };
    a.has_job = [this] { return has_job; };
    a.start_install_thread = [log] {
      log("start thread");
      return true;
    };
    a.is_product_installed = [this] { return installed; };
    a.client_type = [this] { return client_type; };
    a.main_version = [this] { return main_version; };
    a.store_auto_start_switch = [this] { return auto_start_switch; };
    a.store_running = [this] { return store_running; };
    a.send_installer_state = [log](const std::string& state, const std::string& product, std::optional<int32_t> hwnd) {
      log("state " + state + " " + product + (hwnd ? " hwnd" : ""));
    };
    a.launch_store_install_app = [log](bool check) {
      log(check ? "install app check" : "install app");
      return true;
    };
    a.launch_store_after_install = [log] { log("launch store"); };
    a.launch_store_uri = [this, log](const std::string& uri, bool silent) {
      uris.push_back(uri);
      log(silent ? "uri silent" : "uri");
      return true;
    };
    a.create_links = [log] { log("links"); };
    a.uninstall = [log] { log("uninstall"); };
    a.set_registry_mark = [log](const std::wstring& name) { log("mark " + WideToUtf8(name)); };
    a.set_installer_auto_start = [log] {
      log("auto start");
      return true;
    };
    a.save_continue_task = [this, log](const ContinueInstallTaskInfo& task) {
      saved_tasks.push_back(task);
      log("save task");
      return true;
    };
    a.remove_continue_task = [log](const std::string&, int32_t, int32_t) { log("remove task"); };
    a.start_env_watcher = [log](bool running, IInstallNotify&) { log(running ? "watch running" : "watch"); };
    a.stop_env_watcher = [log] { log("stop watch"); };
    a.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    a.report_click = [this](const std::string& card, const std::string& element, const ClickParams& params) {
      clicks.emplace_back(card + "/" + element, params);
    };
    a.report_stage = [log](int32_t state, bool begin, int32_t, int64_t) {
      log("stage " + std::to_string(state) + (begin ? " begin" : " end"));
    };
    a.report_error = [log] { log("report error"); };
    a.is_folder = [](const std::wstring&) { return true; };
    a.create_folders = [](const std::wstring&) { return true; };
    a.is_usb_drive = [this](wchar_t letter) { return drives[letter].first; };
    a.is_ntfs_or_refs_drive = [this](wchar_t letter) { return drives[letter].second; };
    return a;
  }
};

}  // namespace window_test
