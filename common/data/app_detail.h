// The app-detail service: the name and icons of the app that the installer
// installs together with the store, by the app's package name. Answers are
// kept in memory for the process and as a row of the configs table in
// "Configs.db", which serves when the service answers with something
// unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct AppDetail {
  std::string pkg_name;
  std::string app_name;
  std::string icon;
  std::string downloader_icon;  // the icon the installer's window shows
  int32_t game_type = 0;
  std::optional<std::string> developer;
};

// Reads the keys in the record's order and throws the JSON library's error on
// the first required one that is missing or of another kind; "game_type" is
// any number that fits (a fraction is cut off). "developer" is read only when
// present.
void from_json(const nlohmann::json& value, AppDetail& detail);
// "developer" only when set; dumped compactly the keys come in byte order.
void to_json(nlohmann::json& value, const AppDetail& detail);

// {"env_info": <the environment record>, "pkg_name": <package>}, compact.
// Throws the JSON library's error when a text is not UTF-8.
std::string BuildAppDetailRequest(const std::string& package_name, const nlohmann::json& env_info);

// The key of a package's stored row.
std::string AppDetailCacheKey(const std::string& package_name);

// The environment record sent with the request, asked only when a request
// is made.
using EnvInfoSource = std::function<nlohmann::json()>;

// The detail of the package: from memory when this process had it answered
// before; else from the service at `url`, stored and kept; when the service answers but its
// answer holds no readable detail, from the stored row. Nothing when the
// request fails (the stored row is then not consulted) or nothing readable
// is found. Any thread; nothing is logged.
std::optional<AppDetail> GetAppDetail(const std::string& package_name, const std::string& url,
                                      const EnvInfoSource& env_info);
