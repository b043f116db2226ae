// The installer's single-instance object: a named mutex that one installer
// holds while it runs (per channel for download-only runs), so a second one
// steps aside.
#pragma once

#include <cstdint>
#include <string>

// True when another installer holds the single-instance object; false when
// this call created it.
bool IsInstallerRunning(uint64_t channel_id, int32_t install_action, bool elevated);
// The single-instance object's name for an install action.
std::string InstallerMutexName(uint64_t channel_id, int32_t install_action);
// Gives the object up, so another installer may start.
void ReleaseInstallerMutex(uint64_t channel_id, int32_t install_action, bool elevated);
