// The record of an install that has not ended: what an install keeps reads
// back whole; an earlier installer's record gives its values alone, and one
// that is damaged, too large or of a form this installer does not know
// counts as nothing set up, yet still says that an install did not end.
#include "src/config/pending_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "tests/support/test_product.h"

namespace {

// Name of the registry value under the test product's key, in the 64-bit view of
// HKEY_LOCAL_MACHINE, that holds the record; the tests read and write it directly to check what
// was stored or to plant raw text there.
constexpr wchar_t kRecordValue[] = L"PendingInstallSteps";
using Form = PendingInstall::Form;

// The https address and the 32-character digest have the shape a whole record needs; several
// damaged-record cases below change just one of them, and that alone drops the record's setup
// part.
data::Component MakeComponent(const std::string& name, ComponentType type) {
  return {1234, type, name, "https://cdn.test/" + name + ".7z", "0123456789abcdef0123456789abcdef", "5.1.0.0"};
}

// Every choice here differs from what this_runs sets in the last test, so adopting it visibly
// changes each field; setups_completed 1 stays within the two listed components.
PendingInstall WholeRecord() {
  return {.form = Form::kWhole,
          .values = {.main_version = "5.1.0.0",
                     .experiment_id = "exp-7",
                     .client_type = 1,
                     .engine_only = false,
                     .auto_start = false},
          .choices = {.install_dir = L"D:\\Programs\\Pellora",
                      .data_dir = L"E:\\PelloraData",
                      .create_desktop_link = false,
                      .create_start_menu_link = true,
                      .desktop_link_toggled = true},
          .components = {MakeComponent("PelloraClient", kComponentStoreClient),
                         MakeComponent("PelloraEngine", kComponentEngine)},
          .list_from_cache = true,
          .setups_completed = 1};
}

// Only the five post-setup values are compared, because these are all that an earlier installer's
// record, or a damaged one of this form, gives back.
void ExpectSameValues(const PostSetupValues& read, const PostSetupValues& written) {
  EXPECT_EQ(read.main_version, written.main_version);
  EXPECT_EQ(read.experiment_id, written.experiment_id);
  EXPECT_EQ(read.client_type, written.client_type);
  EXPECT_EQ(read.engine_only, written.engine_only);
  EXPECT_EQ(read.auto_start, written.auto_start);
}

TEST(PendingInstallRecord, WhatIsRecordedReadsBackUntilItIsForgotten) {
  test_support::TestProduct product;
  EXPECT_FALSE(ReadPendingInstall().has_value()) << "a product installed by other means has no record";
  EXPECT_FALSE(PendingInstallRecorded());
  PendingInstall second = WholeRecord();
  second.values = {
      .main_version = "1.0", .experiment_id = "", .client_type = std::nullopt, .engine_only = true, .auto_start = true};
  second.choices = {.install_dir = L"C:\\Program Files\\Morvale\\Pellora", .data_dir = L"C:\\PelloraData"};
  // Keeps only the first component, the store client, with no setups completed.
  second.components.resize(1);
  second.list_from_cache = false;
  second.setups_completed = 0;
  PendingInstall all_set_up = WholeRecord();
  // A count equal to the number of listed components (2 of 2) is still read as whole; 3 of 2 is
  // read as values only in the next test.
  all_set_up.setups_completed = 2;
  // Each record is written over the one before, so each read checks that the latest write replaced
  // the earlier record.
  for (const PendingInstall& written : {WholeRecord(), second, all_set_up}) {
    SCOPED_TRACE(written.values.main_version + " " + std::to_string(written.setups_completed));
    ASSERT_TRUE(RecordPendingInstall(written));
    EXPECT_TRUE(PendingInstallRecorded());
    const auto read = ReadPendingInstall();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->form, Form::kWhole);
    ExpectSameValues(read->values, written.values);
    EXPECT_EQ(read->choices.install_dir, written.choices.install_dir);
    EXPECT_EQ(read->choices.data_dir, written.choices.data_dir);
    EXPECT_EQ(read->choices.create_desktop_link, written.choices.create_desktop_link);
    EXPECT_EQ(read->choices.create_start_menu_link, written.choices.create_start_menu_link);
    EXPECT_EQ(read->choices.desktop_link_toggled, written.choices.desktop_link_toggled);
    // Asserted rather than expected, so the loop below never indexes past the shorter list.
    ASSERT_EQ(read->components.size(), written.components.size());
    for (size_t i = 0; i < written.components.size(); ++i) {
      EXPECT_EQ(read->components[i].name, written.components[i].name);
      EXPECT_EQ(read->components[i].type, written.components[i].type);
      EXPECT_EQ(read->components[i].url, written.components[i].url);
      EXPECT_EQ(read->components[i].md5, written.components[i].md5);
      EXPECT_EQ(read->components[i].size, written.components[i].size);
    }
    EXPECT_EQ(read->list_from_cache, written.list_from_cache);
    EXPECT_EQ(read->setups_completed, written.setups_completed);
  }
  ForgetPendingInstall();
  EXPECT_FALSE(ReadPendingInstall().has_value());
  EXPECT_FALSE(PendingInstallRecorded());
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, L"<none>"), L"<none>");
}

// Each text stands where the record lies. Whatever it reads as, it stays
// there and still says that an install did not end; only a whole record of
// this installer's form tells which setups completed.
TEST(PendingInstallRecord, AnEarlierOrDamagedRecordCountsAsNothingSetUp) {
  test_support::TestProduct product;
  // An earlier installer's record: just the five values, with no form, choices, list or count, so
  // it is read as values only.
  const std::wstring earlier =
      LR"({"main_version":"3.0.95.0","experiment_id":"exp-7","client_type":1,"engine_only":true,"auto_start":false})";
  const PostSetupValues earlier_values{
      .main_version = "3.0.95.0", .experiment_id = "exp-7", .client_type = 1, .engine_only = true, .auto_start = false};
  PostSetupValues earlier_without_client_type = earlier_values;
  earlier_without_client_type.client_type = std::nullopt;
  // A whole record with one change.
  ASSERT_TRUE(RecordPendingInstall(WholeRecord()));
  const nlohmann::json whole = nlohmann::json::parse(
      WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, L"")));
  // Copies the parsed record, applies one change to the copy and serializes it to UTF-16 for
  // RegWriteString, leaving the original for the next case.
  const auto whole_with = [&whole](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json record = whole;
    change(record);
    return Utf8ToWide(record.dump());
  };
  nlohmann::json many = nlohmann::json::array();
  // Sixty-five components, a list the reader must refuse as longer than any real one.
  for (int i = 0; i < 65; ++i) many.push_back(MakeComponent("C" + std::to_string(i), kComponentEngine));

  // What a whole record that has a damaged setup part still yields: its five values.
  const PostSetupValues whole_values = WholeRecord().values;
  struct Case {
    const char* what;
    std::wstring text;
    Form form;
    const PostSetupValues* values;  // what a record that is not unreadable gives
  };
  // A bad setup field, such as a form given as "2" or a count of -1, only drops the setup part
  // (kValuesOnly); a missing or mistyped value field, such as client_type "1", or text that is not
  // a JSON object or is too deep or too large, makes the whole record kUnreadable.
  const Case cases[] = {
      {"an earlier installer's record", earlier, Form::kValuesOnly, &earlier_values},
      {"an earlier record without a client type",
       LR"({"main_version":"3.0.95.0","experiment_id":"exp-7","client_type":null,"engine_only":true,)"
       LR"("auto_start":false})",
       Form::kValuesOnly, &earlier_without_client_type},
      {"a later form", whole_with([](auto& r) { r["form"] = 3; }), Form::kValuesOnly, &whole_values},
      {"a form given as text", whole_with([](auto& r) { r["form"] = "2"; }), Form::kValuesOnly, &whole_values},
      {"more setups completed than listed", whole_with([](auto& r) { r["setups_completed"] = 3; }), Form::kValuesOnly,
       &whole_values},
      {"a negative count", whole_with([](auto& r) { r["setups_completed"] = -1; }), Form::kValuesOnly, &whole_values},
      {"a count given as text", whole_with([](auto& r) { r["setups_completed"] = "1"; }), Form::kValuesOnly,
       &whole_values},
      {"no list", whole_with([](auto& r) { r.erase("components"); }), Form::kValuesOnly, &whole_values},
      {"an empty list", whole_with([](auto& r) { r["components"] = nlohmann::json::array(); }), Form::kValuesOnly,
       &whole_values},
      {"more components than any list has", whole_with([&many](auto& r) { r["components"] = many; }), Form::kValuesOnly,
       &whole_values},
      {"a component name that leaves its folder",
       whole_with([](auto& r) { r["components"][1]["name"] = "..\\..\\Windows"; }), Form::kValuesOnly, &whole_values},
      {"a component url that is no web address",
       whole_with([](auto& r) { r["components"][0]["url"] = "file://C:/x.7z"; }), Form::kValuesOnly, &whole_values},
      {"a component without its digest", whole_with([](auto& r) { r["components"][0].erase("md5"); }),
       Form::kValuesOnly, &whole_values},
      {"a relative install folder", whole_with([](auto& r) { r["install_dir"] = "Pellora"; }), Form::kValuesOnly,
       &whole_values},
      {"a data folder on a share", whole_with([](auto& r) { r["data_dir"] = "\\\\server\\share"; }), Form::kValuesOnly,
       &whole_values},
      {"a link choice given as a number", whole_with([](auto& r) { r["create_desktop_link"] = 0; }), Form::kValuesOnly,
       &whole_values},
      {"no toggled desktop choice", whole_with([](auto& r) { r.erase("desktop_link_toggled"); }), Form::kValuesOnly,
       &whole_values},
      {"not JSON", L"not json", Form::kUnreadable, nullptr},
      {"an array", L"[]", Form::kUnreadable, nullptr},
      {"a number for the main version", whole_with([](auto& r) { r["main_version"] = 1; }), Form::kUnreadable, nullptr},
      {"a client type given as text", whole_with([](auto& r) { r["client_type"] = "1"; }), Form::kUnreadable, nullptr},
      {"no main version", whole_with([](auto& r) { r.erase("main_version"); }), Form::kUnreadable, nullptr},
      {"nested too deep", std::wstring(1000, L'[') + std::wstring(1000, L']'), Form::kUnreadable, nullptr},
      {"too large", whole_with([](auto& r) { r["experiment_id"] = std::string(70000, 'e'); }), Form::kUnreadable,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written directly rather than through RecordPendingInstall, so text that recording would
    // never produce can be planted.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, c.text));
    const auto read = ReadPendingInstall();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->form, c.form);
    // Whatever the form, no setup part survives: a count of 0, an empty list, no cached list and
    // no install folder, so a continuing install treats every setup as still to do.
    EXPECT_EQ(read->setups_completed, 0u);
    EXPECT_TRUE(read->components.empty());
    EXPECT_FALSE(read->list_from_cache);
    EXPECT_TRUE(read->choices.install_dir.empty());
    // Unreadable cases carry a null pointer, so their values are not checked.
    if (c.values) ExpectSameValues(read->values, *c.values);
    EXPECT_TRUE(PendingInstallRecorded()) << "the record stays for the install that continues";
    // Reading a bad record neither deletes it nor empties it.
    EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, L""), L"");
  }

  // A value of the record's name that is no text, or empty, is a record
  // this installer cannot read.
  const std::wstring text = Utf8ToWide(whole.dump());
  // A 100 KiB binary value, so that a large value of the wrong type is also checked.
  const std::string large(100 * 1024, 'x');
  const DWORD one = 1;
  // The type, data pointer and byte count are passed unchanged to RegSetValueExW, so each case
  // controls the exact stored value.
  struct RawCase {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
  };
  // The first case stores the full UTF-16 text with its terminator (size times 2, plus 2 bytes) as
  // REG_BINARY: the type alone makes it unreadable. "An empty string" is 2 bytes, just the
  // terminator; "a string of no bytes" is 0.
  const RawCase raw_cases[] = {
      {"a whole record's text as binary", REG_BINARY, text.c_str(), static_cast<DWORD>(text.size() * 2 + 2)},
      {"an empty binary value", REG_BINARY, nullptr, 0},
      {"a large binary value", REG_BINARY, large.data(), static_cast<DWORD>(large.size())},
      {"a number", REG_DWORD, &one, sizeof one},
      {"an empty string", REG_SZ, L"", sizeof(wchar_t)},
      {"a string of no bytes", REG_SZ, nullptr, 0},
  };
  for (const RawCase& c : raw_cases) {
    SCOPED_TRACE(c.what);
    // Each raw case starts with no value present, so the value it writes is created fresh with its
    // own type.
    ASSERT_TRUE(RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), {kRecordValue}));
    HKEY key = nullptr;
    // Opened directly because RegWriteString stores only strings; KEY_SET_VALUE is the only right
    // RegSetValueExW needs.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, product.key().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    const LSTATUS written = RegSetValueExW(key, kRecordValue, 0, c.type, static_cast<const BYTE*>(c.data), c.size);
    // Closed before the assertion, so a failed write does not leave the handle open.
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
    // A value of any type under the record's name counts as recorded.
    EXPECT_TRUE(PendingInstallRecorded());
    const auto read = ReadPendingInstall();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->form, Form::kUnreadable);
    EXPECT_EQ(read->setups_completed, 0u);
    EXPECT_TRUE(read->components.empty());
  }
  ForgetPendingInstall();
  EXPECT_FALSE(PendingInstallRecorded()) << "forgotten whatever its type";
}

// The recorded run's choices become this run's before its window shows
// them: all of a whole record's, the auto-start switch of an earlier one's,
// none of an unreadable one's.
TEST(PendingInstallRecord, TheRecordedChoicesBecomeThisRunsChoices) {
  // GConfig is shared global state; this_runs resets the fields under test before each adoption.
  GlobalConfig& config = *GConfig;
  const auto this_runs = [&config] {
    config.install_dir = L"C:\\Program Files\\Morvale\\Pellora";
    config.data_dir = L"C:\\PelloraData";
    config.component_dir = L"C:\\PelloraData\\Component";
    config.install_config.create_desktop_link = 1;
    config.install_config.create_start_menu_link = 0;
    config.install_config.auto_start_market = 1;
    config.desktop_link_toggled = false;
  };

  this_runs();
  AdoptPendingInstallChoices(WholeRecord(), config);
  EXPECT_EQ(config.install_dir, L"D:\\Programs\\Pellora");
  EXPECT_EQ(config.data_dir, L"E:\\PelloraData");
  // Example: the default C:\PelloraData\Component becomes E:\PelloraData\Component when the data
  // folder moves to E:\PelloraData.
  EXPECT_EQ(config.component_dir, L"E:\\PelloraData\\Component") << "the archives follow the data folder";
  EXPECT_EQ(config.install_config.create_desktop_link, 0u);
  EXPECT_EQ(config.install_config.create_start_menu_link, 1u);
  EXPECT_TRUE(config.desktop_link_toggled);
  EXPECT_EQ(config.install_config.auto_start_market, 0u);

  this_runs();
  // The component folder no longer matches the one this_runs derives from the data folder, and the
  // test expects adoption to keep it.
  config.component_dir = L"F:\\Downloads";
  AdoptPendingInstallChoices(WholeRecord(), config);
  EXPECT_EQ(config.component_dir, L"F:\\Downloads") << "a download folder given on the command line stays";

  PendingInstall earlier = WholeRecord();
  // The same content as a whole record with only the form changed, so the form alone decides what
  // is adopted.
  earlier.form = Form::kValuesOnly;
  this_runs();
  AdoptPendingInstallChoices(earlier, config);
  // auto_start false becomes 0, while the install folder and the link choices keep this run's
  // values.
  EXPECT_EQ(config.install_config.auto_start_market, 0u);
  EXPECT_EQ(config.install_dir, L"C:\\Program Files\\Morvale\\Pellora");
  EXPECT_EQ(config.install_config.create_desktop_link, 1u);
  EXPECT_FALSE(config.desktop_link_toggled);

  PendingInstall unreadable = WholeRecord();
  // Although its values are filled in, an unreadable record gives nothing, not even the auto-start
  // switch.
  unreadable.form = Form::kUnreadable;
  this_runs();
  AdoptPendingInstallChoices(unreadable, config);
  EXPECT_EQ(config.install_config.auto_start_market, 1u);
  EXPECT_EQ(config.data_dir, L"C:\\PelloraData");
}

}  // namespace
