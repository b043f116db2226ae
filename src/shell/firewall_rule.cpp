#include "src/shell/firewall_rule.h"

namespace {

// Points an existing rule at `application` and enables it; false when any
// property cannot be read or changed.
bool UpdateFirewallRule(FirewallRule& rule, const std::wstring& application) {
  const auto current = rule.Application();
  if (!current) return false;
  if (*current != application && !rule.SetApplication(application)) return false;
  const auto enabled = rule.Enabled();
  if (!enabled) return false;
  if (!*enabled && !rule.SetEnabled(true)) return false;
  return true;
}

}  // namespace

void AddOrUpdateFirewallRule(FirewallRules& rules, const std::wstring& name, const std::wstring& application) {
  if (auto rule = rules.Find(name)) {
    if (UpdateFirewallRule(*rule, application)) return;
    rules.Remove(name);
  }
  rules.AddAllowRule(name, application);
}

void RemoveFirewallRule(FirewallRules& rules, const std::wstring& name) {
  if (rules.Find(name)) rules.Remove(name);
}
