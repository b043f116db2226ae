/*
 * Looks up each requirement's control by name under root and applies its matches test. For every
 * test that fails it lists the requirement's kind and UTF-8 name.
 */
#include "kits/ui/required_controls.h"

#include "foundation/text_encoding.h"
#include "kits/ui/container.h"

namespace DuiLib {

std::vector<std::string> UnmetRequirements(Control* root, const std::vector<RequiredControl>& required) {
  std::vector<std::string> unmet;
  for (const auto& requirement : required) {
    if (!requirement.matches(FindControlByName(root, requirement.name))) {
      unmet.push_back(std::string(requirement.kind) + " " + WideToUtf8(requirement.name));
    }
  }
  return unmet;
}

}  // namespace DuiLib
