#include "foundation/board_maker.h"

#include <mutex>

#include "foundation/command_line.h"
#include "foundation/console_command.h"
#include "foundation/system_programs.h"
#include "foundation/text_encoding.h"

namespace {

constexpr char kWmicArguments[] = " BaseBoard get Manufacturer";
constexpr char kHeading[] = "Manufacturer";

// Never destroyed: the environment report's detached thread may still read
// or write it while the process exits.
struct BoardMakerRecord {
  std::mutex mutex;
  std::string text;
};

BoardMakerRecord& Record() {
  static BoardMakerRecord* const record = new BoardMakerRecord;
  return *record;
}

std::string WmicCommandLine() {
  const std::wstring wmic = SystemProgramPath(kWmicProgram);
  if (wmic.empty()) return {};
  return "\"" + WideToUtf8(wmic) + "\"" + kWmicArguments;
}

}  // namespace

void GetBaseBoardManufacturer(const CommandRunner& run) {
  const std::string command_line = WmicCommandLine();
  std::string text = command_line.empty() ? std::string() : ConsoleOutputToUtf8(run(command_line));
  for (std::string_view remove : {"\r", "\n", " ", kHeading}) text = ReplaceAll(std::move(text), remove, "");
  std::lock_guard lock(Record().mutex);
  Record().text = std::move(text);
}

void GetBaseBoardManufacturer() { GetBaseBoardManufacturer(RunCommandCaptureBytes); }

std::string BaseBoardManufacturer() {
  std::lock_guard lock(Record().mutex);
  return Record().text;
}
