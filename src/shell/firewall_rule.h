// The installer's own allow rule in Windows Firewall while it runs: added or
// corrected at start-up, removed at shutdown. Nothing is reported; the
// install works the same with or without the rule.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

inline constexpr wchar_t kInstallerFirewallRuleName[] = L"Pellora Installer";

// One rule of the firewall's collection.
class FirewallRule {
 public:
  virtual ~FirewallRule() = default;
  // The application path; nothing when it cannot be read, an empty inner
  // value when the rule names no application.
  virtual std::optional<std::optional<std::wstring>> Application() = 0;
  virtual bool SetApplication(const std::wstring& application) = 0;
  virtual std::optional<bool> Enabled() = 0;
  virtual bool SetEnabled(bool enabled) = 0;
};

// The firewall's rule collection, as the rule logic sees it.
class FirewallRules {
 public:
  virtual ~FirewallRules() = default;
  virtual std::unique_ptr<FirewallRule> Find(const std::wstring& name) = 0;
  virtual void Remove(const std::wstring& name) = 0;
  // A new enabled allow rule for every profile, otherwise as a fresh rule.
  virtual void AddAllowRule(const std::wstring& name, const std::wstring& application) = 0;
};

// Makes sure an enabled rule `name` exists for `application`.
void AddOrUpdateFirewallRule(FirewallRules& rules, const std::wstring& name, const std::wstring& application);
void RemoveFirewallRule(FirewallRules& rules, const std::wstring& name);

// The same on the system firewall, through its COM interfaces.
void AddOrUpdateFirewallRule(const std::wstring& name, const std::wstring& application);
void RemoveFirewallRule(const std::wstring& name);

// Runs `use` on the system firewall's rule collection, in the calling
// thread's apartment or in one entered for the call and left again; false
// when the collection cannot be opened.
bool WithSystemFirewallRules(const std::function<void(FirewallRules&)>& use);
