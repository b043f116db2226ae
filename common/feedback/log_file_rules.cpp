/*
 * Tests byte-string names: a log file matches a fixed suffix or prefix list, and a version folder
 * name is parsed in a single forward scan.
 */
#include "common/feedback/log_file_rules.h"

namespace {

constexpr std::string_view kLogSuffixes[] = {".log", ".xlog"};
constexpr std::string_view kLogPrefixes[] = {"logcatd", "tombstone", "context_menu"};
constexpr int kVersionParts = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsDiagnosisLogFile(std::string_view name) {
  for (std::string_view suffix : kLogSuffixes) {
    if (name.ends_with(suffix)) return true;
  }
  for (std::string_view prefix : kLogPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Checked by hand rather than by a regular expression: the standard library's
// matcher recurses once per character.
bool IsVersionFolderName(std::string_view name) {
  int parts = 0;
  size_t position = 0;
  while (parts < kVersionParts) {
    const size_t start = position;
    while (position < name.size() && IsDigit(name[position])) ++position;
    if (position == start) return false;
    ++parts;
    if (parts == kVersionParts) break;
    if (position >= name.size() || name[position] != '.') return false;
    ++position;
  }
  return position == name.size();
}
