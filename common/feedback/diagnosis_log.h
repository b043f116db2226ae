// "diagnosis.log", the first file of the diagnosis: processor, Windows,
// display adapters, the installed versions of the product's parts, the
// machine's device id and channel, the labelled system description, the
// processor and memory use of the product's processes and of the system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Writes the file into the work folder, lines ended by CR LF. When the file
// cannot be made the measurements still run and nothing is written.
void WriteDiagnosisLog(const std::wstring& work_folder);

// The system's idle, kernel (idle included) and user times, 100-ns units.
struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};

// The times of the previous log of this process; zero before the first, so
// the first log reports the use since Windows started.
struct SystemCpuSample {
  uint64_t idle = 0;
  uint64_t total = 0;
};

// Whole per cent of the system's processor time used since `last`, which
// then takes the new times; -1 without times (`last` stays).
int SystemCpuUsage(const std::optional<SystemTimes>& now, SystemCpuSample& last);

// The log reads the system times through this; tests stand in a reader that
// fails. An empty function restores GetSystemTimes.
using SystemTimesReader = std::function<std::optional<SystemTimes>()>;
void SetSystemTimesReaderForTesting(SystemTimesReader reader);

// "<name> cpu:<use> private memory:<KiB>".
std::string ProcessUsageLine(std::string_view name, int cpu_usage, uint64_t private_memory_kb);
