// Processes of one executable share the device identifier: the first one
// computes it, the others copy it. Each test runs its own copy of the probe
// program, so its processes share a section that no other test touches.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "report/utils/win_handle.h"
#include "tests/support/process_runner.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildResult;

constexpr DWORD kComputed = 1;
constexpr DWORD kCopied = 0;
constexpr DWORD kDiedWhileComputing = 3;
constexpr DWORD kSignalTimeoutMs = 30000;
constexpr DWORD kChildTimeoutMs = 90000;

bool IsDeviceId(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{32}")); }

std::string StoredIdentifier(const fs::path& profile_root) {
  const std::string profile =
      test_support::ReadFileBytes(profile_root / "Morvale" / "trovel" / "GlobalMgr.db");
  const size_t start = profile.find("config1=");
  return start == std::string::npos ? std::string() : profile.substr(start + 8, 32);
}

// A fresh copy of the probe program, its profile folder, its signals and the
// children running it. Whatever happens, the gate is opened and every child
// is waited for before the test ends.
class ProbeSetup {
 public:
  ProbeSetup() : folder_(test_support::MakeTempFolder(L"trovel-processes")) {
    exe_ = folder_ / "device_id_probe.exe";
    fs::copy_file(test_support::ExeFolder() / "device_id_probe.exe", exe_);
    fs::create_directories(profile_root());
    static int setups = 0;
    prefix_ = L"Local\\trovel-device-id-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++setups) + L"-" + std::to_wstring(GetTickCount64());
    computing_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"-computing").c_str()));
    seen_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"-seen").c_str()));
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"-release").c_str()));
    done_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"-done").c_str()));
    end_.reset(CreateEventW(nullptr, TRUE, FALSE, (prefix_ + L"-end").c_str()));
  }
  ~ProbeSetup() {
    Release();
    End();
    for (std::thread* child : {&first_, &second_, &third_}) {
      if (child->joinable()) child->join();
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path profile_root() const { return folder_ / "profile"; }
  fs::path output(const wchar_t* name) const { return folder_ / name; }

  void StartFirst(const wchar_t* mode) { first_ = Start(mode, L"first.txt", first_result_); }
  void StartSecond(const wchar_t* mode) { second_ = Start(mode, L"second.txt", second_result_); }
  void StartThird(const wchar_t* mode) { third_ = Start(mode, L"third.txt", third_result_); }
  ChildResult JoinFirst() {
    first_.join();
    return first_result_;
  }
  ChildResult JoinSecond() {
    second_.join();
    return second_result_;
  }
  ChildResult JoinThird() {
    third_.join();
    return third_result_;
  }

  bool WaitComputing() const { return WaitForSingleObject(computing_.get(), kSignalTimeoutMs) == WAIT_OBJECT_0; }
  bool WaitSeen() const { return WaitForSingleObject(seen_.get(), kSignalTimeoutMs) == WAIT_OBJECT_0; }
  bool WaitDone() const { return WaitForSingleObject(done_.get(), kSignalTimeoutMs) == WAIT_OBJECT_0; }
  void Release() { SetEvent(release_.get()); }
  void End() { SetEvent(end_.get()); }

 private:
  std::thread Start(const wchar_t* mode, const wchar_t* output_name, ChildResult& result) {
    const std::wstring command = L"\"" + exe_.wstring() + L"\" " + mode + L" \"" + profile_root().wstring() +
                                 L"\" \"" + output(output_name).wstring() + L"\" " + prefix_;
    return std::thread([command, &result] { result = test_support::RunChild(command, {}, kChildTimeoutMs); });
  }

  fs::path folder_;
  fs::path exe_;
  std::wstring prefix_;
  Trovel::KernelHandle computing_;
  Trovel::KernelHandle seen_;
  Trovel::KernelHandle release_;
  Trovel::KernelHandle done_;
  Trovel::KernelHandle end_;
  std::thread first_;
  std::thread second_;
  std::thread third_;
  ChildResult first_result_;
  ChildResult second_result_;
  ChildResult third_result_;
};

TEST(DeviceIdProcesses, TwoProcessesStartedTogetherComputeOnceAndAgree) {
  ProbeSetup setup;
  setup.StartFirst(L"lead");
  ASSERT_TRUE(setup.WaitComputing());
  // The second process starts while the first is inside the computation.
  setup.StartSecond(L"follow");
  ASSERT_TRUE(setup.WaitSeen());
  setup.Release();

  const ChildResult first = setup.JoinFirst();
  const ChildResult second = setup.JoinSecond();
  ASSERT_TRUE(first.finished);
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(first.exit_code, kComputed);
  EXPECT_EQ(second.exit_code, kCopied);
  const std::string first_id = test_support::ReadFileBytes(setup.output(L"first.txt"));
  EXPECT_TRUE(IsDeviceId(first_id)) << first_id;
  EXPECT_EQ(test_support::ReadFileBytes(setup.output(L"second.txt")), first_id);
  EXPECT_EQ(StoredIdentifier(setup.profile_root()), first_id);
}

TEST(DeviceIdProcesses, AWaiterComputesItselfWhenTheComputingProcessNeverFinishes) {
  ProbeSetup setup;
  setup.StartFirst(L"lead-dies");
  ASSERT_TRUE(setup.WaitComputing());
  setup.StartSecond(L"follow");
  ASSERT_TRUE(setup.WaitSeen());

  // The first process is still stuck in its computation: the second stops
  // waiting after its bound and makes the identifier itself.
  const ChildResult second = setup.JoinSecond();
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.exit_code, kComputed);
  const std::string second_id = test_support::ReadFileBytes(setup.output(L"second.txt"));
  EXPECT_TRUE(IsDeviceId(second_id)) << second_id;
  EXPECT_EQ(StoredIdentifier(setup.profile_root()), second_id);

  setup.Release();
  const ChildResult first = setup.JoinFirst();
  EXPECT_EQ(first.exit_code, kDiedWhileComputing);
}

TEST(DeviceIdProcesses, AProcessThatDiedWhileComputingIsReplacedOnceForEveryLaterProcess) {
  ProbeSetup setup;
  setup.StartFirst(L"lead-dies");
  ASSERT_TRUE(setup.WaitComputing());
  setup.StartSecond(L"follow-stay");
  ASSERT_TRUE(setup.WaitSeen());
  setup.Release();
  EXPECT_EQ(setup.JoinFirst().exit_code, kDiedWhileComputing);

  // The second process takes the computation over from the dead one and
  // shares its result; it keeps running, so the section stays alive.
  ASSERT_TRUE(setup.WaitDone());
  const std::string second_id = test_support::ReadFileBytes(setup.output(L"second.txt"));
  EXPECT_TRUE(IsDeviceId(second_id)) << second_id;

  // A process started later copies it instead of waiting and computing again.
  setup.StartThird(L"after");
  const ChildResult third = setup.JoinThird();
  ASSERT_TRUE(third.finished);
  EXPECT_EQ(third.exit_code, kCopied);
  EXPECT_EQ(test_support::ReadFileBytes(setup.output(L"third.txt")), second_id);

  setup.End();
  const ChildResult second = setup.JoinSecond();
  EXPECT_EQ(second.exit_code, kComputed);
  EXPECT_EQ(StoredIdentifier(setup.profile_root()), second_id);
}

}  // namespace
