// The app detail: its request, the caches in memory and in the configs table,
// and the answers it reads.
#include "common/data/app_detail.h"

#include <gtest/gtest.h>

#include "foundation/local_tables/config_table.h"
#include "foundation/local_tables/local_table_names.h"
#include "foundation/local_tables/table_file.h"
#include "report/trovel_client.h"
#include "tests/services/test_services.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Session;

namespace {

constexpr char kPath[] = "/pc_kro_client/pckro_get_app_detail";

json Answer(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

std::string AppsAnswer(const json& apps) { return json{{"code", 0}, {"data", {{"apps", apps}}}}.dump(); }

json Detail(const std::string& package) {
  return {{"pkg_name", package},
          {"app_name", "Game"},
          {"icon", "https://i.example/icon.png"},
          {"downloader_icon", "https://i.example/d.png"},
          {"game_type", 2},
          {"developer", "Maker"}};
}

config_table::ConfigTable ConfigsTable() {
  return config_table::ConfigTable(ProductTableFile(local_tables::kConfigsFile), TrovelClient::TrovelDeviceId);
}

std::optional<std::string> StoredText(const std::string& package) {
  const auto row = ConfigsTable().Get("pellora." + package + ".fetcher.cache.app_detail");
  if (!row) return std::nullopt;
  EXPECT_FALSE(row->encrypt);
  EXPECT_EQ(row->json_data, "");
  return row->value;
}

class AppDetailTest : public testing::Test {
 protected:
  std::optional<AppDetail> Get(const std::string& package, const std::string& url) {
    return GetAppDetail(package, url, [this] {
      ++env_info_asked_;
      return json{{"guid", "env"}};
    });
  }
  std::optional<AppDetail> Get(const std::string& package) { return Get(package, url_); }

  test_support::TestProduct product_;
  Session session_;
  const std::string url_ = session_.Url("update_https", kPath);
  int env_info_asked_ = 0;
};

}  // namespace

TEST_F(AppDetailTest, ASecondCallIsServedFromMemoryWithoutARequest) {
  const std::string package = "com.example.first";
  session_.Script(kPath, json::array({Answer(200, AppsAnswer({{package, Detail(package)}}))}));

  const auto first = Get(package);
  const auto second = Get(package);

  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->pkg_name, package);
  EXPECT_EQ(first->app_name, "Game");
  EXPECT_EQ(first->icon, "https://i.example/icon.png");
  EXPECT_EQ(first->downloader_icon, "https://i.example/d.png");
  EXPECT_EQ(first->game_type, 2);
  EXPECT_EQ(first->developer, "Maker");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->app_name, "Game");
  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 1u);

  EXPECT_EQ(env_info_asked_, 1) << "only for the request";
  EXPECT_EQ(requests[0].body, R"({"env_info":{"guid":"env"},"pkg_name":"com.example.first"})");
  EXPECT_EQ(requests[0].HeaderValues("Ziv-Access-Businessid"), std::vector<std::string>{"pc_kro"});
  EXPECT_TRUE(requests[0].HeaderValues("Content-Type").empty());
  EXPECT_EQ(StoredText(package),
            R"({"app_name":"Game","developer":"Maker","downloader_icon":"https://i.example/d.png",)"
            R"("game_type":2,"icon":"https://i.example/icon.png","pkg_name":"com.example.first"})");
}

TEST_F(AppDetailTest, APackageMissingFromTheAnswerIsServedFromItsStoredRow) {
  const std::string stored = "com.example.stored";
  ASSERT_TRUE(ConfigsTable().Set({AppDetailCacheKey(stored), Detail(stored).dump(), false, ""}));
  session_.Script(kPath, json::array({Answer(200, AppsAnswer({{"com.example.other", Detail("com.example.other")}}))}));

  const auto detail = Get(stored);
  const auto again = Get(stored);
  const auto unknown = Get("com.example.unknown");

  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->pkg_name, stored);
  EXPECT_EQ(detail->developer, "Maker");
  EXPECT_TRUE(again.has_value());
  EXPECT_FALSE(unknown.has_value());
  EXPECT_EQ(session_.Requests().size(), 3u) << "a stored row is not kept in memory";
}

TEST_F(AppDetailTest, AFailedRequestGivesNothingEvenWithAStoredRow) {
  const std::string package = "com.example.offline";
  ASSERT_TRUE(ConfigsTable().Set({AppDetailCacheKey(package), Detail(package).dump(), false, ""}));
  session_.Script(kPath, json::array({Answer(500, AppsAnswer({{package, Detail(package)}})), Answer(200, "")}));

  EXPECT_FALSE(Get(package, "https://127.0.0.1:" + std::to_string(test_services::ClosedPort()) + kPath));
  EXPECT_FALSE(Get(package)) << "status 500";
  EXPECT_FALSE(Get(package)) << "empty answer";
}

TEST_F(AppDetailTest, ADetailWithoutDeveloperHasNoneAndIsStoredWithoutIt) {
  const std::string package = "com.example.nodev";
  json detail = Detail(package);
  detail.erase("developer");
  session_.Script(kPath, json::array({Answer(200, AppsAnswer({{package, detail}}))}));

  const auto read = Get(package);

  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->developer.has_value());
  const auto stored = StoredText(package);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->find("developer"), std::string::npos) << *stored;
}

TEST_F(AppDetailTest, TheGameTypeIsAnyNumberCutToItsWholePartAndNothingElse) {
  const struct {
    const char* package;
    json game_type;
    std::optional<int32_t> read;
  } cases[] = {
      {"com.example.float", 3.9, 3},
      {"com.example.int", 7, 7},
      {"com.example.string", "3", std::nullopt},
      {"com.example.null", nullptr, std::nullopt},
      {"com.example.huge", 1e12, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    json detail = Detail(c.package);
    detail["game_type"] = c.game_type;
    session_.Script(kPath, json::array({Answer(200, AppsAnswer({{c.package, detail}}))}));
    const auto read = Get(c.package);
    ASSERT_EQ(read.has_value(), c.read.has_value());
    if (read) {
      EXPECT_EQ(read->game_type, *c.read);
    }
    EXPECT_EQ(StoredText(c.package).has_value(), c.read.has_value()) << "only a readable detail is stored";
  }
}
