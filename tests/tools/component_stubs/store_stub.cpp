// A stand-in store ("PelloraStore.exe"): records its arguments as one line of
// "store_command_line.txt" beside itself and ends. Started with
// "--wait-event <name>" it instead stays running (as a store that runs
// already) until that named event is set, at most 60 seconds.
#include <windows.h>

#include <string>

#include "tests/tools/component_stubs/stub_record.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--wait-event") {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (!event) return 2;
    WaitForSingleObject(event, 60000);
    CloseHandle(event);
    return 0;
  }
  stub::AppendLine(stub::OwnFolder() / L"store_command_line.txt", stub::ArgumentsText());
  return 0;
}
