#include "common/feedback/log_file_rules.h"

#include <gtest/gtest.h>

TEST(DiagnosisLogFile, NamesAreComparedByteForByte) {
  const struct {
    const char* name;
    bool collected;
  } cases[] = {
      {"app.log", true},          {"app.xlog", true},      {"tombstone_01", true}, {"logcatd.1", true},
      {"context_menu.txt", true}, {".log", true},          {"trace.txt", false},   {"Trace.LOG", false},
      {"app.log.1", false},       {"Tombstone_01", false}, {"my_logcatd", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDiagnosisLogFile(c.name), c.collected) << c.name;
}

TEST(DiagnosisVersionFolder, FourRunsOfDigitsAndNothingElse) {
  const struct {
    const char* name;
    bool version;
  } cases[] = {
      {"5.2.0.18", true},
      {"00.0.0.0", true},
      {"5.2.0", false},
      {"5.2.0.18a", false},
      {"5.2.0.18.1", false},
      {".2.0.18", false},
      {"5..0.18", false},
      {"5.2.0.", false},
      {"", false},
      {"a.b.c.d", false},
      {"\xEF\xBC\x95.2.0.18", false},  // a full-width digit
  };
  for (const auto& c : cases) EXPECT_EQ(IsVersionFolderName(c.name), c.version) << c.name;
}
