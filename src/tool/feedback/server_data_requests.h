// The server data as the installer's windows ask for it: the support-group
// settings from the recall service and the app details, each at its
// service's host (the test host while "api_debug_mode" is on).
#pragma once

#include <optional>
#include <string>

#include "common/data/app_detail.h"
#include "common/data/support_group.h"

// FetchXVGroupCfg at the recall service's host.
XVGroupCfg FetchXVGroupCfg(const std::string& scene);

// GetAppDetail at the app-detail service's host, sending this machine's
// environment record.
std::optional<AppDetail> GetAppDetail(const std::string& package_name);
