// The rule collection of the system firewall through NetFwPolicy2/NetFwRule.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>
// MinGW's uuid library lacks the firewall GUIDs: define them here.
#include <initguid.h>
#include <netfw.h>

#include "foundation/bstr.h"
#include "foundation/com_apartment.h"
#include "src/shell/firewall_rule.h"

namespace {

using Microsoft::WRL::ComPtr;

class ComFirewallRule : public FirewallRule {
 public:
  // Holds one rule of the collection; every getter and setter goes straight to the COM object,
  // with nothing cached.
  explicit ComFirewallRule(ComPtr<INetFwRule> rule) : rule_(std::move(rule)) {}

  // Three outcomes: no value when the COM call fails, an empty inner value when it succeeds with a
  // null BSTR (no application), otherwise the text.
  std::optional<std::optional<std::wstring>> Application() override {
    Bstr name;
    if (FAILED(rule_->get_ApplicationName(name.receive()))) return std::nullopt;
    if (!name.get()) return std::optional<std::wstring>();
    // The length comes from SysStringLen rather than the terminator, so the whole BSTR is copied.
    return std::optional<std::wstring>(std::wstring(name.get(), SysStringLen(name.get())));
  }
  bool SetApplication(const std::wstring& application) override {
    Bstr value(application);
    return SUCCEEDED(rule_->put_ApplicationName(value.get()));
  }
  std::optional<bool> Enabled() override {
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(rule_->get_Enabled(&enabled))) return std::nullopt;
    // Any non-zero VARIANT_BOOL counts as enabled, not only VARIANT_TRUE.
    return enabled != VARIANT_FALSE;
  }
  bool SetEnabled(bool enabled) override {
    return SUCCEEDED(rule_->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE));
  }

 private:
  ComPtr<INetFwRule> rule_;
};

class ComFirewallRules : public FirewallRules {
 public:
  explicit ComFirewallRules(ComPtr<INetFwRules> rules) : rules_(std::move(rules)) {}

  // Creates the in-process firewall policy object and takes its rule collection. Returns nullptr
  // if either step fails or the collection comes back null; WithSystemFirewallRules then returns
  // false.
  static std::unique_ptr<ComFirewallRules> Open() {
    ComPtr<INetFwPolicy2> policy;
    if (FAILED(CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&policy)))) {
      return nullptr;
    }
    ComPtr<INetFwRules> rules;
    if (FAILED(policy->get_Rules(&rules)) || !rules) return nullptr;
    return std::make_unique<ComFirewallRules>(std::move(rules));
  }

  std::unique_ptr<FirewallRule> Find(const std::wstring& name) override {
    Bstr key(name);
    ComPtr<INetFwRule> rule;
    // A failed lookup and a null rule both give nullptr, which AddOrUpdateFirewallRule treats as
    // no rule of that name.
    if (FAILED(rules_->Item(key.get(), &rule)) || !rule) return nullptr;
    return std::make_unique<ComFirewallRule>(std::move(rule));
  }
  void Remove(const std::wstring& name) override {
    Bstr key(name);
    rules_->Remove(key.get());
  }
  // Every property is set on a new rule object before Add, so the rule enters the collection
  // complete. If the object cannot be created, nothing is added.
  void AddAllowRule(const std::wstring& name, const std::wstring& application) override {
    ComPtr<INetFwRule> rule;
    if (FAILED(CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rule)))) return;
    Bstr rule_name(name);
    Bstr rule_application(application);
    rule->put_Name(rule_name.get());
    rule->put_ApplicationName(rule_application.get());
    rule->put_Action(NET_FW_ACTION_ALLOW);
    // NET_FW_PROFILE2_ALL covers the domain, private and public profiles together.
    rule->put_Profiles(NET_FW_PROFILE2_ALL);
    rule->put_Enabled(VARIANT_TRUE);
    rules_->Add(rule.Get());
  }

 private:
  ComPtr<INetFwRules> rules_;
};

}  // namespace

bool WithSystemFirewallRules(const std::function<void(FirewallRules&)>& use) {
  // The apartment stays entered while `use` runs. It is left when `com` is destroyed, which
  // happens after `rules` because locals are destroyed in reverse order, so the COM pointers are
  // released first.
  const ComApartment com(ComApartment::kMultithreaded);
  if (!com.usable()) return false;
  const auto rules = ComFirewallRules::Open();
  if (!rules) return false;
  // What `use` does is not observed: true only means the collection opened.
  use(*rules);
  return true;
}

void AddOrUpdateFirewallRule(const std::wstring& name, const std::wstring& application) {
  WithSystemFirewallRules([&](FirewallRules& rules) { AddOrUpdateFirewallRule(rules, name, application); });
}

void RemoveFirewallRule(const std::wstring& name) {
  WithSystemFirewallRules([&](FirewallRules& rules) { RemoveFirewallRule(rules, name); });
}
