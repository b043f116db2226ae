// What the executable carries for its windows: the skin package as it was
// built, the product icon at the sizes Windows asks for, and, in the test
// prefix, a font that draws the skin's Chinese texts in the skin's face.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "resources/resource_ids.h"

namespace {

std::wstring BesideThisProgram(std::wstring_view name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + std::wstring(name);
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(SkinResources, SkinPackageIsTheBuiltZipAsZipres102) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_SKIN_PACKAGE), L"ZIPRES");
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, found);
  ASSERT_NE(loaded, nullptr);
  const std::string embedded(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
  const std::string built = ReadFile(BesideThisProgram(L"skin.zip"));
  ASSERT_FALSE(built.empty()) << "skin.zip beside the test";
  EXPECT_EQ(embedded.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_TRUE(embedded == built) << embedded.size() << " bytes embedded, " << built.size() << " built";
}

TEST(SkinResources, ProductIconLoadsAtEachSizeTheWindowsUse) {
  for (const int size : {16, 24, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PRODUCT_ICON), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP colour = {};
    ASSERT_NE(info.hbmColor, nullptr) << size;
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// The layouts name the face in Chinese and in English; both must give glyphs
// for Chinese text, not the boxes of a font without them.
TEST(SkinFonts, SkinFaceDrawsChineseText) {
  const std::wstring text = L"立即安装自定义安装位置";
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const struct {
    const wchar_t* face;
    const char* label;
  } faces[] = {{L"微软雅黑", "the Chinese name"}, {L"Microsoft YaHei", "the English name"}};
  for (const auto& [face, label] : faces) {
    SCOPED_TRACE(label);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    WORD glyphs[32] = {};
    ASSERT_EQ(GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs,
                               GGI_MARK_NONEXISTING_GLYPHS),
              text.size());
    for (size_t i = 0; i < text.size(); ++i) EXPECT_NE(glyphs[i], 0xFFFF) << "character " << i;
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

}  // namespace
