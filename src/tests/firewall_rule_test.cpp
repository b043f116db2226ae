#include <windows.h>

#include "src/shell/firewall_rule.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <map>

namespace {

struct StoredRule {
  std::optional<std::wstring> application;
  bool enabled = true;
  bool application_locked = false;  // setting the application fails
  bool allow_all_profiles = false;
};

// An in-memory rule collection that counts what the logic did to it.
class MemoryRules : public FirewallRules {
 public:
  class Rule : public FirewallRule {
   public:
    Rule(MemoryRules& owner, std::wstring name) : owner_(owner), name_(std::move(name)) {}
    std::optional<std::optional<std::wstring>> Application() override { return stored().application; }
    bool SetApplication(const std::wstring& application) override {
      ++owner_.application_writes;
      if (stored().application_locked) return false;
      stored().application = application;
      return true;
    }
    std::optional<bool> Enabled() override { return stored().enabled; }
    bool SetEnabled(bool enabled) override {
      stored().enabled = enabled;
      return true;
    }

   private:
    StoredRule& stored() { return owner_.rules.at(name_); }
    MemoryRules& owner_;
    std::wstring name_;
  };

  std::unique_ptr<FirewallRule> Find(const std::wstring& name) override {
    if (!rules.count(name)) return nullptr;
    return std::make_unique<Rule>(*this, name);
  }
  void Remove(const std::wstring& name) override {
    ++removes;
    rules.erase(name);
  }
  void AddAllowRule(const std::wstring& name, const std::wstring& application) override {
    ++adds;
    rules[name] = StoredRule{application, true, false, true};
  }

  std::map<std::wstring, StoredRule> rules;
  int adds = 0;
  int removes = 0;
  int application_writes = 0;
};

const std::wstring kApp = L"C:\\Users\\u\\Downloads\\PelloraInstaller.exe";

}  // namespace

TEST(FirewallRule, RuleLeftForAnotherPathIsRepointedAndEnabled) {
  MemoryRules rules;
  rules.rules[kInstallerFirewallRuleName] = StoredRule{L"D:\\old\\PelloraInstaller.exe", false};
  AddOrUpdateFirewallRule(rules, kInstallerFirewallRuleName, kApp);
  EXPECT_EQ(rules.adds, 0);
  EXPECT_EQ(rules.removes, 0);
  EXPECT_EQ(rules.rules.at(kInstallerFirewallRuleName).application, kApp);
  EXPECT_TRUE(rules.rules.at(kInstallerFirewallRuleName).enabled);
}

TEST(FirewallRule, DisabledRuleForTheRightPathIsOnlyEnabled) {
  MemoryRules rules;
  rules.rules[kInstallerFirewallRuleName] = StoredRule{kApp, false};
  AddOrUpdateFirewallRule(rules, kInstallerFirewallRuleName, kApp);
  EXPECT_EQ(rules.application_writes, 0);
  EXPECT_EQ(rules.adds, 0);
  EXPECT_TRUE(rules.rules.at(kInstallerFirewallRuleName).enabled);
}

TEST(FirewallRule, RuleThatCannotBeRepointedIsReplaced) {
  MemoryRules rules;
  rules.rules[kInstallerFirewallRuleName] = StoredRule{std::nullopt, true, true};
  AddOrUpdateFirewallRule(rules, kInstallerFirewallRuleName, kApp);
  EXPECT_EQ(rules.removes, 1);
  EXPECT_EQ(rules.adds, 1);
  EXPECT_EQ(rules.rules.at(kInstallerFirewallRuleName).application, kApp);
  EXPECT_TRUE(rules.rules.at(kInstallerFirewallRuleName).allow_all_profiles);
}

TEST(FirewallRule, MissingRuleIsAddedAndRemovedAgain) {
  MemoryRules rules;
  AddOrUpdateFirewallRule(rules, kInstallerFirewallRuleName, kApp);
  EXPECT_EQ(rules.adds, 1);
  RemoveFirewallRule(rules, kInstallerFirewallRuleName);
  EXPECT_TRUE(rules.rules.empty());
  RemoveFirewallRule(rules, kInstallerFirewallRuleName);
  EXPECT_EQ(rules.removes, 1) << "removing a rule that is not there does nothing";
}

// The system firewall is a stub under Wine (rules are accepted and not kept),
// so what is checked of the real path is that it reaches the firewall's rule
// collection from any thread and leaves the thread's apartment as it found it.
TEST(FirewallRule, SystemFirewallIsReachedInAndOutsideAnApartmentWhichIsLeftAsFound) {
  const auto reaches_the_firewall = [] {
    bool used = false;
    const bool opened = WithSystemFirewallRules([&](FirewallRules&) { used = true; });
    return opened && used;
  };

  // No apartment: one is entered for each call and left again.
  EXPECT_TRUE(reaches_the_firewall());
  AddOrUpdateFirewallRule(kInstallerFirewallRuleName, kApp);
  RemoveFirewallRule(kInstallerFirewallRuleName);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "the thread was left in an apartment";

  // The caller's single-threaded apartment: used as it is and kept.
  EXPECT_TRUE(reaches_the_firewall());
  AddOrUpdateFirewallRule(kInstallerFirewallRuleName, kApp);
  RemoveFirewallRule(kInstallerFirewallRuleName);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "the caller's apartment was left";
  CoUninitialize();
  CoUninitialize();

  // The caller's multi-threaded apartment: used and kept as well.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_TRUE(reaches_the_firewall());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the caller's apartment was left";
  CoUninitialize();
  CoUninitialize();
}
