#include "board_maker.h"

#include <mutex>

#include "command_line.h"
#include "console_command.h"
#include "system_programs.h"
#include "text_encoding.h"

namespace {

constexpr char kWmicArguments[] = " BaseBoard get Manufacturer";
constexpr char kHeading[] = "Manufacturer";

std::mutex board_maker_mutex;
std::string board_maker;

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
  std::lock_guard lock(board_maker_mutex);
  board_maker = std::move(text);
}

void GetBaseBoardManufacturer() { GetBaseBoardManufacturer(RunCommandCaptureBytes); }

std::string BaseBoardManufacturer() {
  std::lock_guard lock(board_maker_mutex);
  return board_maker;
}
