// The sources of the install configuration at start-up: the block appended
// to the installer's own file (or a saved task), the JSON of the from-source
// option merged into it, the default folders and the command line.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/tool/auto_continue_install.h"

// The JSON text appended to the file at `path` (up to its first NUL), or
// nothing, with a log line, when the trailer or its digest does not check out.
std::optional<std::string> ReadInstallConfig(const std::wstring& path);

// Merges `source` into `target` key by key, nested objects recursively; a
// null target becomes an object. False when the merge stopped on a value that
// cannot be merged (keys handled before it stay merged).
bool MergeInstallJson(nlohmann::json& target, const nlohmann::json& source);

// The saved task this run resumes, as it was read (and removed) when the
// configuration was read; nothing for a run that resumes none.
const std::optional<ContinueInstallTaskInfo>& ResumedTask();
