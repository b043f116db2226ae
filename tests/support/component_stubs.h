// Where tests find the stand-in component programs (tests/tools/
// component_stubs: "Setup.exe" and "PelloraStore.exe") and what they record.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The build's "component_stubs" folder, found upwards from the test
// executable; empty when there is none.
std::filesystem::path ComponentStubFolder();

// The lines a stub recorded in `file` (line feeds removed); empty when it
// recorded nothing.
std::vector<std::string> RecordedLines(const std::filesystem::path& file);

}  // namespace test_support
