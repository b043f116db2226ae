// Start-up and shutdown of the installer process: the services a front-end
// needs, brought up in order by `Initialize` and taken down by `Uninitialize`,
// which is also safe after a failed start-up; and the small services around
// them (single-instance object, device-id record, environment report).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// True when a front-end may run.
bool Initialize(HINSTANCE instance);
void Uninitialize();

// Starts the newer installer through `launch` (LaunchUpdatedInstaller) in
// place of this run. A resumed run took its saved task when it read its
// configuration; the newer installer resumes it instead, so the task is
// saved again first, with its count. When the newer installer does not
// start, this run resumes it and the task goes again: a task drives one
// resume. True when the newer installer started.
bool HandOverToUpdatedInstaller(const std::function<bool()>& launch);

// Records the machine's device id as "svid" under the product's "Env" key.
void SaveSvid(const std::string& device_id);
// Reports "env_status" with the machine's virtualisation facts.
void ReportEnvStatus(const std::string& source);
// The same for this installer, on a thread of its own; false (logged) when
// the system gives no thread, and then nothing is reported.
bool StartEnvStatusReport();
