// Writes one run of sample lines through the logger, for the logger tests:
// log_writer.exe <log name> [refused]. The log folder follows the TMP
// variable. With "refused" the writer thread cannot be made: the start must
// fail (else exit code 3) and the line logged after it must be dropped.
#include "foundation/logger.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace {

void WriteSampleLines() {
  Log("first {} {}", 1, true);
  Log("two\nlines");
  [] { Log("in lambda"); }();
  const std::string text = "text";
  Log("types {} {} {} {} {}", 1.5, 7u, static_cast<const void*>(reinterpret_cast<void*>(0x1234)), text,
      uint64_t{18446744073709551615ull});
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring wide_name = argv[1];
  const std::string name(wide_name.begin(), wide_name.end());
  if (argc > 2 && std::wstring(argv[2]) == L"refused") {
    Logger::Instance().SetWriterStartForTesting([](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    try {
      Logger::Instance().Start(name, std::ios_base::app);
      return 3;
    } catch (const std::system_error&) {
    }
    Log("after a refused writer");
    Logger::Instance().Stop();
    return 0;
  }
  Log("before start");
  Logger::Instance().Start(name, std::ios_base::app);
  Logger::Instance().Start("other_" + name, std::ios_base::app);
  WriteSampleLines();
  Logger::Instance().Stop();
  Log("after stop");
  return 0;
}
