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

// True when another installer holds the single-instance object; false when
// this call created it.
bool IsInstallerRunning(uint64_t channel_id, int32_t install_action, bool elevated);
// The single-instance object's name for an install action.
std::string InstallerMutexName(uint64_t channel_id, int32_t install_action);

// Shows a window and makes it the foreground window.
void BringWindowToFront(HWND window);
// Records the machine's device id as "svid" under the product's "Env" key.
void SaveSvid(const std::string& device_id);
// Reports "env_status" with the machine's virtualisation facts.
void ReportEnvStatus(const std::string& source);
