// Sending the install's app status: every status goes to the SDK host as
// message 80001 in both namespaces, and the lasting ones are also kept in the
// install-states table. Safe on any thread; each call uses its own
// connection and packet.
#pragma once

#include <string>

#include "foundation/records/app_status.h"

// Builds the installer's record for one status (`percent` 0 gives an empty
// percent text) and sends it.
void MakeAppStatus(const std::string& status, bool download_only, const std::string& sdk_product,
                   const std::string& app_id, const std::string& recommend_id, float percent,
                   const std::string& completed, const std::string& total);

// Keeps the mapped record when its status lasts, then sends the record as
// made. Failures are not reported.
void SendAppStatus(const AppStatus& status);
