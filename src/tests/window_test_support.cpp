#include "src/tests/window_test_support.h"

#include <nlohmann/json.hpp>

#include "foundation/text_encoding.h"
#include "kits/ui/test_driver.h"
#include "kits/ui/ui_resources.h"

namespace window_test {

bool LoadSkin() {
  auto& resources = DuiLib::UiResources::Instance();
  resources.SetInstance(GetModuleHandleW(nullptr));
  return resources.LoadSkinPackageFromResource(GetModuleHandleW(nullptr), 102, L"ZIPRES");
}

std::wstring ScreenPath(const std::string& name) {
  CreateDirectoryW(Utf8ToWide(WINDOW_TEST_OUTPUT_DIR).c_str(), nullptr);
  return Utf8ToWide(std::string(WINDOW_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

bool Screenshot(DuiLib::WindowImplBase& window, const std::string& name) {
  window.controls().EnsureLayout();
  return DuiLib::SaveWindowPng(window, ScreenPath(name));
}

RecordedServices::RecordedServices() {
  const auto record = [this](const std::string& call) {
    if (log.on_call) log.on_call(call);
    log.calls.push_back(call);
  };
  WindowServices services;
  services.fetch_group_cfg = [] {
    XVGroupCfg fetched;
    fetched.xv_number = "42";
    fetched.xv_group_link = "https://127.0.0.1/group/42";
    return fetched;
  };
  services.open_group_feedback = [record](HWND, const std::string& link, bool copy) {
    record("group " + link + (copy ? " copy" : " nocopy"));
  };
  services.open_forum_feedback = [record](HWND, bool copy) { record(copy ? "forum copy" : "forum nocopy"); };
  services.open_web_page = [record](const std::wstring& url) { record("web " + WideToUtf8(url)); };
  services.send_ipc = [this, record](std::shared_ptr<ipc::IpcPacket> packet, bool global) {
    log.sent.push_back({packet, global});
    record(global ? "ipc global" : "ipc local");
    return true;
  };
  services.uninstall = [record] { record("uninstall"); };
  services.launch_market_install_app = [record] { record("store app task"); };
  services.launch_market_after_install = [record] { record("store launch"); };
  services.create_links_after_install = [record] { record("links"); };
  services.remove_continue_install_task = [record] { record("remove task"); };
  services.release_single_instance = [record] { record("release mutex"); };
  scope_ = std::make_unique<ScopedWindowServices>(services);
}

BoxDriver::BoxDriver() {
  SetBoxObserverForTesting([this](DuiLib::WindowImplBase& box, std::string_view card_id) {
    shown_.emplace_back(card_id);
    const auto action = actions_.find(std::string(card_id));
    if (action == actions_.end()) return;
    box.RunOnWindowThread([&box, act = action->second] { act(box); });
  });
}

BoxDriver::~BoxDriver() { SetBoxObserverForTesting({}); }

BoxDriver::Action Click(const wchar_t* control, const std::string& screenshot) {
  return [control, screenshot](DuiLib::WindowImplBase& box) {
    if (!screenshot.empty()) Screenshot(box, screenshot);
    DuiLib::ClickControl(box, control);
  };
}

namespace {

bool timer_fired = false;
void CALLBACK OnBarrierTimer(HWND, UINT, UINT_PTR, DWORD) { timer_fired = true; }

}  // namespace

bool WaitForInputHandled() {
  timer_fired = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &OnBarrierTimer);
  const bool fired = DuiLib::PumpMessagesUntil([] { return timer_fired; }, 5000);
  KillTimer(nullptr, timer);
  return fired;
}

std::vector<ReportCollector::Event> EventsNamed(const ReportCollector& collector, const std::string& name) {
  std::vector<ReportCollector::Event> named;
  for (const auto& event : collector.events()) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

}  // namespace window_test
