#include "src/shell/context_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/multi_inst.h"
#include "foundation/system_programs.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

// Records what the registration starts and answers with set codes.
struct RecordingSystem {
  NtVersion version;
  DWORD program_code = 0;
  std::vector<std::wstring> started;  // program and arguments
  std::vector<std::wstring> registered;

  ContextMenuSystem Get() {
    return {[this] { return version; },
            [this](const std::wstring& program, const std::wstring& arguments) {
              started.push_back(program + L" " + arguments);
              return program_code;
            },
            [this](const std::wstring& dll) {
              registered.push_back(dll);
              return DWORD{5};
            }};
  }
};

}  // namespace

TEST(ContextMenu, TheWindowsVersionChoosesWhatIsRegistered) {
  test_support::TestProduct product;
  const std::wstring win11_program = GetWin11ContextMenuAppPath() + L" /i";
  const std::wstring regsvr32 = SystemProgramPath(L"regsvr32.exe") + L" /s \"" + GetContextMenuExtDllPath() + L"\"";
  ASSERT_NE(SystemProgramPath(L"regsvr32.exe"), L"") << "started by its full path";
  struct Case {
    NtVersion version;
    std::vector<std::wstring> started;
  };
  const Case cases[] = {
      {{10, 0, 19045}, {regsvr32}},
      {{10, 0, 22000}, {win11_program, regsvr32}},
      {{10, 0, 26100}, {win11_program, regsvr32}},
      {{6, 4, 9841}, {regsvr32}},
      {{6, 3, 9600}, {}},
      {{6, 1, 7601}, {}},
      {{0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    RecordingSystem system{c.version};
    EXPECT_TRUE(RegisterContextMenu(system.Get()));
    EXPECT_EQ(system.started, c.started) << c.version.major << "." << c.version.minor << "." << c.version.build;
    EXPECT_TRUE(system.registered.empty()) << "without the AI assistant's library nothing else is registered";
  }
  EXPECT_EQ(fs::path(GetWin11ContextMenuAppPath()).parent_path().parent_path(),
            fs::path(MultiInst::Instance().GetProductDir(ProductType::kApplication, false)));
}

TEST(ContextMenu, AFailedProgramFailsTheRegistrationButTheAiAssistantLibraryDoesNot) {
  test_support::TestProduct product;
  std::ofstream(fs::path(GetAiAssistantContextMenuDllPath())) << "library";
  RecordingSystem system{{10, 0, 22621}, 3};
  EXPECT_FALSE(RegisterContextMenu(system.Get()));
  EXPECT_EQ(system.started.size(), 2u) << "a failure stops none of the steps";
  EXPECT_EQ(system.registered, std::vector<std::wstring>{GetAiAssistantContextMenuDllPath()});

  RecordingSystem succeeding{{10, 0, 19045}};
  EXPECT_TRUE(RegisterContextMenu(succeeding.Get())) << "the AI assistant's result (5) is not counted";
  EXPECT_EQ(succeeding.registered.size(), 1u);
}
