/*
 * Loads the executable's embedded skin package, builds source-tree layouts (throwing with the
 * builder's error on failure) and sizes them, and names files in the test output folder.
 */
#include "kits/ui/tests/test_skin.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/text_encoding.h"
#include "kits/ui/ui_resources.h"

namespace ui_test {

bool LoadTestSkin() {
  return DuiLib::UiResources::Instance().LoadSkinPackageFromResource(GetModuleHandleW(nullptr), 102, L"ZIPRES");
}

DuiLib::BuiltLayout BuildSourceLayout(const std::string& file, SIZE size) {
  std::ifstream in(std::string(UI_SKIN_SOURCE_DIR) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto layout = DuiLib::BuildLayout(text.str(), error);
  if (!layout) throw std::runtime_error(file + ": " + error);
  Relayout(*layout, size);
  return std::move(*layout);
}

void Relayout(DuiLib::BuiltLayout& layout, SIZE size) {
  // A zero width means no size was given. The layout's own window size then replaces both values,
  // so a height given alone is ignored.
  if (size.cx == 0) size = layout.window.size;
  layout.root->SetPos(RECT{0, 0, size.cx, size.cy});
}

std::wstring OutputPath(const std::wstring& file_name) {
  return Utf8ToWide(UI_TEST_OUTPUT_DIR) + L"/" + file_name;
}

}  // namespace ui_test
