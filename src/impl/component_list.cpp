/*
 * Filters the update service's component list for this install and derives each archive's name and
 * path. SelectComponents keeps, in their original order, the components KeepComponent accepts, or
 * all of them on a full install. TotalSize sums the sizes. ArchivePath and ArchiveName append the
 * same extension constant to the component's name.
 */
#include "src/impl/component_list.h"

#include "foundation/text_encoding.h"
#include "src/impl/install_constants.h"

bool KeepComponent(ComponentType type, int32_t engine_type, int32_t client_type) {
  switch (type) {
    case kComponentStoreClient:
      return true;
    case kComponentEngine:
    case kComponentAndroidSubsystem:
      // Example: with engine type 2, the engine and the Android subsystem are dropped and the chat
      // mini-program is kept.
      return engine_type == 1;
    case kComponentChatMiniProgram:
      return engine_type == 2 || client_type == 4;
    default:
      return false;
  }
}

std::vector<data::Component> SelectComponents(const std::vector<data::Component>& components, bool full_install,
                                              int32_t engine_type, int32_t client_type) {
  std::vector<data::Component> kept;
  for (const auto& component : components) {
    if (full_install || KeepComponent(component.type, engine_type, client_type)) kept.push_back(component);
  }
  return kept;
}

uint64_t TotalSize(std::span<const data::Component> components) {
  uint64_t total = 0;
  for (const auto& component : components) total += component.size;
  return total;
}

std::wstring ArchivePath(const std::wstring& component_dir, const data::Component& component) {
  std::wstring path = component_dir;
  // A separator is added only when missing, so "C:\a" and "C:\a\" both give "C:\a\<name>". An
  // empty folder yields a bare relative file name.
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + Utf8ToWide(component.name) + install_constants::kArchiveExtension;
}

std::string ArchiveName(const data::Component& component) {
  return component.name + WideToUtf8(install_constants::kArchiveExtension);
}
