// The component-update request: asks the update service which components make
// up the product for this machine and channel (libcurl with retries, then
// WinHTTP once) and accepts only a well-formed, non-empty, safe list. On
// failure it hands the reason back to the job, which records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records/client_update_info.h"
#include "foundation/retry.h"
#include "src/config/job_failure.h"
#include "src/tool/env_info.h"

struct ClientUpdateRequest {
  std::string guid;  // the machine's device identifier
  int32_t scene = 2;
  uint32_t supply_channel = 0;  // low 32 bits of the configured channel id
  int32_t oem_type = 0;
  EnvInfo env_info;
};

// The request as the service reads it (members "guid", "scene",
// "supply_channel", "oem_type", "env_info").
nlohmann::json BuildClientUpdateRequest(const ClientUpdateRequest& request);

// The record for this run: device identifier, configured channel, a fresh
// environment record.
ClientUpdateRequest MakeClientUpdateRequest();

// The component list, or what kept the request from giving one.
struct ComponentListAnswer {
  std::optional<data::ClientUpdateInfo> info;
  JobFailure failure;  // without a list
};

// Runs on the install thread and blocks it for the whole exchange (with a
// service that takes the request and never answers: 15 calls that each end
// once nothing came for the stall limit, 30 s, 30 s of pauses and the
// WinHTTP call's up to three waits of that limit, about 10 minutes). A list
// only when the answer was accepted and lists at least one component; else
// the failure's code is 104 (request not writable), 1 (no answer; detail
// codes 0-3 hold the last libcurl and the WinHTTP status and error) or 6
// (answer invalid, empty or naming an unsafe component).
ComponentListAnswer RequestClientUpdateInfo();

// The same exchange for a given request and address, pausing with `pause`
// after each failed libcurl call.
ComponentListAnswer RequestClientUpdateInfo(const ClientUpdateRequest& request, const std::string& url,
                                            const RetryPause& pause);
