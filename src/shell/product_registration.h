// Registration of the installed product with Windows that the reinstall job
// shares with the install stage: the uninstall entry and the URL protocol
// that starts the launcher. The install stage's own registration steps are
// members of the fresh-install job (src/impl/install_registration.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/records/client_update_info.h"

// Writes the uninstall entry for `version` ("Pellora", or "Pellora-ms" for an
// install that concerns the engine only) and the URL protocol "Pellora"; the
// application folder is created when missing. Failures are not reported.
void RegisterUninstallEntry(const std::wstring& version, bool engine_only);

// Writes the five values of the uninstall entry `entry_name` under the
// machine root, each also after an earlier one failed; true when all five
// were written.
bool WriteUninstallKey(const std::wstring& entry_name, const std::wstring& icon, const std::wstring& display_name,
                       const std::wstring& display_version, const std::wstring& publisher,
                       const std::wstring& uninstall_string);

// Registers `scheme` under HKEY_CLASSES_ROOT so its URLs open `program` with
// the URL as argument; every value is written also after an earlier one
// failed; true when all were written.
bool RegisterUrlProtocol(const std::wstring& scheme, const std::wstring& description, const std::wstring& program);

// The client type an install records when configured with `configured`:
// -1 lets the components decide (0 when the list holds both the engine and
// the Android subsystem, else 1); any other configured value is recorded
// only when `stored` is -1 (nothing recorded yet); no value: keep `stored`.
std::optional<int> ClientTypeToRecord(int configured, int stored, const std::vector<data::Component>& components);
