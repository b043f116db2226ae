// Which components of the update service's list this install takes, and
// where each one's archive lies in the component folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/records/client_update_info.h"

// The store client always; the engine and the Android subsystem with engine
// type 1; the chat mini-program component with engine type 2 or client type 4;
// nothing else.
bool KeepComponent(ComponentType type, int32_t engine_type, int32_t client_type);

// The kept components in their order (all of them for a full install).
std::vector<data::Component> SelectComponents(const std::vector<data::Component>& components, bool full_install,
                                              int32_t engine_type, int32_t client_type);

uint64_t TotalSize(std::span<const data::Component> components);

// "<component folder>\<name>.7z".
std::wstring ArchivePath(const std::wstring& component_dir, const data::Component& component);
// "<name>.7z", as the log names the archive.
std::string ArchiveName(const data::Component& component);
