#include "common/feedback/diagnosis_log.h"

#include <windows.h>
#include <psapi.h>

#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "common/feedback/diagnosis_names.h"
#include "common/feedback/display_adapters.h"
#include "common/feedback/process_usage.h"
#include "common/feedback/system_description.h"
#include "common/probes/graphic_info_detector.h"
#include "foundation/cpu_info.h"
#include "foundation/multi_inst.h"
#include "foundation/os_info.h"
#include "foundation/process_lookup.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"

namespace {

// Measured by name: processor use of the first process found, memory of all.
constexpr const wchar_t* kProductProcesses[] = {L"TEskHeadless.exe", L"Pellora.exe", L"PelloraStore.exe"};
// Measured one by one, only those whose executable lies in a product folder.
constexpr const wchar_t* kAppHostProcesses[] = {L"TolkarAppEx.exe", L"TolkarAppHost.exe"};
constexpr char kAppHostPathMark[] = "Pellora";

// Never destroyed: the diagnosis thread may still write its log while the
// process exits.
struct TimesReader {
  std::mutex mutex;
  SystemTimesReader read;
};

TimesReader& SystemTimesSource() {
  static TimesReader* const source = new TimesReader;
  return *source;
}

// Read and written by the diagnosis thread only: one collection at a time.
SystemCpuSample last_system_sample;

uint64_t Ticks(const FILETIME& time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

std::optional<SystemTimes> ReadSystemTimes() {
  {
    TimesReader& source = SystemTimesSource();
    std::lock_guard lock(source.mutex);
    if (source.read) return source.read();
  }
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  return SystemTimes{Ticks(idle), Ticks(kernel), Ticks(user)};
}

// Lines go out as they are written; a file that could not be made takes none.
class LogFile {
 public:
  explicit LogFile(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {}

  // Every line feed, also one inside `text` (the adapters' list), goes out
  // as CR LF, as a text-mode stream writes it.
  void Line(std::string_view text) {
    if (!file_) return;
    std::string line;
    for (char c : text) {
      if (c == '\n') line += '\r';
      line += c;
    }
    line += "\r\n";
    DWORD written = 0;
    WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  ScopedFileHandle file_;
};

void WriteProductProcessLines(LogFile& log) {
  for (const wchar_t* name : kProductProcesses) {
    const int cpu = GetProcessCpuUsage(FindProcessIdByName(name));
    uint64_t memory = 0;
    for (const ScopedKernelHandle& process : GetProcessHandlesByName(name)) {
      memory += GetProcessPrivateMemoryKB(process.get());
    }
    log.Line(ProcessUsageLine(WideToAnsi(name), cpu, memory));
  }
}

void WriteAppHostLines(LogFile& log) {
  for (const wchar_t* name : kAppHostProcesses) {
    for (const ScopedKernelHandle& process : GetProcessHandlesByName(name)) {
      char path[MAX_PATH] = {};
      if (K32GetModuleFileNameExA(process.get(), nullptr, path, MAX_PATH) == 0) continue;
      if (std::string_view(path).find(kAppHostPathMark) == std::string_view::npos) continue;
      log.Line(ProcessUsageLine(WideToAnsi(name), GetProcessCpuUsage(GetProcessId(process.get())),
                                GetProcessPrivateMemoryKB(process.get())));
    }
  }
}

}  // namespace

int SystemCpuUsage(const std::optional<SystemTimes>& now, SystemCpuSample& last) {
  if (!now) return -1;
  const uint64_t total = now->kernel + now->user;
  const uint64_t idle_delta = now->idle - last.idle;
  const uint64_t total_delta = total - last.total;
  const float idle_share = total_delta == 0 ? 0.0f : static_cast<float>(idle_delta) / static_cast<float>(total_delta);
  last = {now->idle, total};
  return static_cast<int>((1.0f - idle_share) * 100.0f);
}

void SetSystemTimesReaderForTesting(SystemTimesReader reader) {
  TimesReader& source = SystemTimesSource();
  std::lock_guard lock(source.mutex);
  source.read = std::move(reader);
}

std::string ProcessUsageLine(std::string_view name, int cpu_usage, uint64_t private_memory_kb) {
  return fmt::format("{} cpu:{} private memory:{}", name, cpu_usage, private_memory_kb);
}

void WriteDiagnosisLog(const std::wstring& work_folder) {
  LogFile log(work_folder + L"\\" + diagnosis::kDiagnosisLogFile);
  MultiInst& product = MultiInst::Instance();
  log.Line("CPU: " + GetCpuBrand());
  log.Line("windows version: " + GetOsVersionString());
  log.Line("GPU: ");
  for (const std::string& adapter : DisplayDeviceNamesAnsi()) log.Line(adapter);
  log.Line("MainVersion: " + WideToUtf8(product.GetMainVersion()));
  log.Line("PelloraVersion: " + WideToUtf8(product.GetVersion(ProductType::kApplication)));
  log.Line("ImageVersion: " + WideToUtf8(product.GetVersion(ProductType::kImage)));
  log.Line("TeskVersion: " + WideToUtf8(product.GetVersion(ProductType::kBox)));
  log.Line("GUID: " + TrovelClient::TrovelDeviceId());
  log.Line(fmt::format("ChannelId: {}", static_cast<uint32_t>(product.GetChannelId())));
  log.Line("env detect desc: ");
  // The description names the OpenGL version: only once it is settled.
  GraphicInfoDetector::Instance().WaitOpenglInfo();
  for (const auto& [label, value] : GetSystemDescription()) log.Line(WideToAnsi(label) + ": " + WideToAnsi(value));
  WriteProductProcessLines(log);
  WriteAppHostLines(log);
  log.Line(fmt::format("system cpu usage:{}", SystemCpuUsage(ReadSystemTimes(), last_system_sample)));
}
