// What the window tests share: the skin as the installer loads it, the
// services the windows call recorded instead of run, the boxes driven as
// they open, waits on the window thread that never idle, and screenshots.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/report/tests/report_collector.h"
#include "ipc/ipc_packet.h"
#include "kits/ui/window_impl_base.h"
#include "src/wrapper/box_observer.h"
#include "src/wrapper/window_services.h"

namespace window_test {

// Hands the test program's skin package (resource 102) to the toolkit.
bool LoadSkin();

// A path for a screenshot in the test build folder.
std::wstring ScreenPath(const std::string& name);
// Saves the window's picture; false when it could not be written.
bool Screenshot(DuiLib::WindowImplBase& window, const std::string& name);

// Every service call, in order ("uninstall", "web <url>", ...), and the
// packets sent to the SDK host with their route.
struct ServiceLog {
  std::vector<std::string> calls;
  struct Sent {
    std::shared_ptr<ipc::IpcPacket> packet;
    bool global;
  };
  std::vector<Sent> sent;
  // Called with the call's name before it is recorded.
  std::function<void(const std::string&)> on_call;
};

// Stands in for every service while it lives.
class RecordedServices {
 public:
  RecordedServices();
  ServiceLog log;

 private:
  std::unique_ptr<ScopedWindowServices> scope_;
};

// Runs an action in each box as its modal loop starts; records the cards.
class BoxDriver {
 public:
  using Action = std::function<void(DuiLib::WindowImplBase& box)>;
  BoxDriver();
  ~BoxDriver();
  // The action for the next boxes of that card, run on the box's thread.
  void On(const std::string& card_id, Action action) { actions_[card_id] = std::move(action); }
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  std::map<std::string, Action> actions_;
  std::vector<std::string> shown_;
};

// Clicks a control of the box by name (real mouse input).
BoxDriver::Action Click(const wchar_t* control, const std::string& screenshot = {});

// Pumps the thread's messages until the input sent before has been handled:
// a timer fires only when no input is waiting.
bool WaitForInputHandled();

// The events of `name` among the collected ones.
std::vector<ReportCollector::Event> EventsNamed(const ReportCollector& collector, const std::string& name);

}  // namespace window_test
