// Start-up and shutdown of the installer process: the services a front-end
// needs, brought up in order by `Initialize` and taken down by `Uninitialize`,
// which is also safe after a failed start-up; and the small services around
// them (single-instance object, device-id record, environment report).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// True when a front-end may run.
bool Initialize(HINSTANCE instance);
void Uninitialize();

// Records the machine's device id as "svid" under the product's "Env" key.
void SaveSvid(const std::string& device_id);
// Reports "env_status" with the machine's virtualisation facts.
void ReportEnvStatus(const std::string& source);
// The same for this installer, on a thread of its own; false (logged) when
// the system gives no thread, and then nothing is reported.
bool StartEnvStatusReport();
