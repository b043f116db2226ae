// Texts from outside that become one name in a folder, and version texts that
// become the engine's folder.
#include "foundation/places/plain_file_name.h"

#include <gtest/gtest.h>

#include "foundation/version_compare.h"

TEST(PlainFileName, OnlyANameThatStaysInItsFolderAndNamesNoDevice) {
  for (const wchar_t* name : {L"PelloraStore", L"engine-1.2_x64", L"名字", L"a b", L"CONSOLE", L"COM10", L"LPT",
                              L"xCON", L"NULL.7z", L"COM\u00B4", L"CONIN", L"CONOUT$x", L"$CONIN", L"3.0.91.0"}) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  // Outside the folder (parent, absolute, drive-relative, separators), a name
  // Windows reads as a device, or one it reads as another name.
  for (const wchar_t* name : {L"", L".", L"..", L"..\\x", L"../x", L"a/b", L"a\\b", L"\\a", L"C:x", L"C:\\x",
                              L"\\\\server\\share", L"\\\\?\\C:\\x", L"a\tb", L"a\nb", L"*", L"a?", L"a|b", L"<a>",
                              L"a\"b", L"CON", L"con", L"Nul.txt", L"aux.tar.gz", L"PRN ", L"COM1", L"com9.7z",
                              L"LPT1", L"Lpt9", L"COM0", L"LPT0", L"COM\u00B9", L"lpt\u00B3.x", L"CON .txt",
                              L"CONIN$", L"conin$", L"CONOUT$", L"ConOut$.log", L"store.", L"store ", L"a. "}) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
}

TEST(PlainVersion, OneToFourGroupsOfDigitsSeparatedByDots) {
  for (const wchar_t* version : {L"3", L"3.0", L"3.0.91", L"3.0.91.0", L"10.20.300.4000", L"0.0.0.0"}) {
    EXPECT_TRUE(IsPlainVersion(version)) << version;
  }
  for (const wchar_t* version :
       {L"", L".", L"..", L"..\\..\\..\\evil", L"3.0\\..\\x", L"C:\\evil", L"C:evil", L"\\\\server\\share",
        L"3.0.91.0\\x", L"3.0/x", L"3..0", L".3.0", L"3.0.", L"3.0.91.0.1", L"CON", L"NUL.1", L"3.0 ", L" 3.0",
        L"3.0a", L"+3.0", L"-1.0", L"\u0663.0"}) {
    EXPECT_FALSE(IsPlainVersion(version)) << version;
  }
}
