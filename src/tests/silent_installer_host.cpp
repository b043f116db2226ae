// A silent installer with a scripted job, for the tests that talk to it from
// other processes: its endpoint receives as "Installer", and its job either
// waits until it is told to stop or runs through a successful install. It
// reads its settings from the environment:
//   PELLORA_HOST_SCRIPT   "wait-for-stop" or "install"
//   PELLORA_HOST_PRODUCT  the product folder name (its registry key and data)
//   PELLORA_HOST_APP_ID   the run's app id; PELLORA_HOST_SOURCE its sdk-product
//   PELLORA_HOST_READY    a file created once the job has started
//   PELLORA_HOST_DOWNLOAD_ONLY  "1": a download-only installer
//                               ("InstallerDownloader")
//   PELLORA_HOST_PAUSE_MS  how long a pause takes before it takes effect (as
//                          the download kit takes to pause its transfers)
// and exits with the run's code. A stop logs the job's control state as it
// found it ("control state at stop: <n>").
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <thread>

#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "src/config/global_config.h"
#include "src/tests/job_test_support.h"
#include "src/wrapper/install_wrapper.h"

namespace {

std::wstring Setting(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

int32_t WaitForStop(ScriptedJob& job, const std::wstring& ready) {
  job.NotifyStart();
  std::ofstream(std::filesystem::path(ready)) << "started";
  job.WaitForStop();
  GConfig->exit_code.Set(kInstCancelled);
  return job.BadExit("download fail");
}

int32_t RunInstall(ScriptedJob& job) {
  job.NotifyStart();
  job.NotifyInstallStart();
  job.NotifyInstalling(0, 2, kComponentEngine);
  job.NotifyInstalling(1, 2, kComponentStoreClient);
  job.NotifyInstallEnd();
  job.NotifyComplete();
  return kInstSuccess;
}

}  // namespace

int wmain() {
  Logger::Instance().Start("pellora_install", std::ios::out | std::ios::app);
  MultiInst::Instance().Init(Setting(L"PELLORA_HOST_PRODUCT"));
  GConfig->install_config.install_mode = 2;
  GConfig->install_config.app_id = WideToUtf8(Setting(L"PELLORA_HOST_APP_ID"));
  GConfig->sdk_product = WideToUtf8(Setting(L"PELLORA_HOST_SOURCE"));
  // A channel of the test's own, when it names one: a request to stop the
  // downloads of a channel reaches every installer of the machine.
  if (const std::wstring channel = Setting(L"PELLORA_HOST_CHANNEL_ID"); !channel.empty()) {
    GConfig->install_config.channel_id = std::stoull(channel);
  }
  // Nothing outside the test's own product: no links, no store.
  GConfig->install_config.create_desktop_link = 0;
  GConfig->install_config.create_start_menu_link = 0;
  GConfig->install_config.pullup_type = 0;

  const bool download_only = Setting(L"PELLORA_HOST_DOWNLOAD_ONLY") == L"1";
  GConfig->install_action = download_only ? 1 : 0;

  ipc::IpcClient::Instance().Init(download_only ? ipc::ClientType::kInstallerDownloader
                                                : ipc::ClientType::kInstaller);
  auto front_end = CreateFrontEnd<InstallSilent>();
  auto job = std::make_shared<ScriptedJob>(front_end);
  const std::wstring script = Setting(L"PELLORA_HOST_SCRIPT");
  const std::wstring ready = Setting(L"PELLORA_HOST_READY");
  const std::wstring pause_ms = Setting(L"PELLORA_HOST_PAUSE_MS");
  if (!pause_ms.empty()) {
    job->on_pause = [delay = std::chrono::milliseconds(std::stoi(pause_ms))] { std::this_thread::sleep_for(delay); };
  }
  ScriptedJob* const stopped = job.get();
  job->on_stop = [stopped] { Log("control state at stop: {}", static_cast<int>(stopped->control_state())); };
  if (script == L"wait-for-stop") {
    job->script = [ready](ScriptedJob& job) { return WaitForStop(job, ready); };
  } else {
    job->script = RunInstall;
  }
  front_end->SetJob(job);
  front_end->Exec();
  ipc::IpcClient::Instance().Uninit();
  const int exit_code = GConfig->exit_code.Get();
  front_end.reset();
  Logger::Instance().Stop();
  return exit_code;
}
