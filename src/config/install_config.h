// The install configuration: the record form of the install JSON that comes
// appended to the installer, from a saved task or from the from-source option.
// Every field may hold no value; the constructor gives each its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct InstallConfig {
  std::optional<uint64_t> channel_id = 2000;
  std::optional<uint64_t> build_id = 0;
  std::optional<std::string> source_trace = std::string();
  std::optional<std::string> version = std::string("1.0.0.0");
  std::optional<int32_t> client_type = -1;
  std::optional<std::string> pellora_main_version = std::string("1.0.0.0");
  std::optional<uint32_t> ctrl_code = 0;
  std::optional<int32_t> app_type = 0;
  std::optional<std::string> app_id = std::string();
  std::optional<std::string> display_name = std::string();
  std::optional<uint32_t> auto_start_market = 1;
  std::optional<uint32_t> create_desktop_link = 1;
  std::optional<uint32_t> create_start_menu_link = 1;
  // Set only by the auto-authorize option; never part of the JSON forms.
  std::optional<uint32_t> auto_authorize = 0;
  std::optional<std::string> client_pseudo_protocol = std::string();
  std::optional<std::vector<std::string>> carousel_image_url = std::vector<std::string>();
  // 0 window, the user starts the install; 1 window, starts at once; 2 silent.
  std::optional<int32_t> install_mode = 0;
  // 0 the store is not brought up; 1 with its main window; others without it.
  std::optional<int32_t> pullup_type = 1;
  // 2 means the run is no app task.
  std::optional<int32_t> app_pullup_type = 0;
  std::optional<int32_t> install_priority = 0;
  std::optional<nlohmann::json> report_info;
};

// Sets each field whose key the JSON object holds; absent keys leave fields
// as they are. A value of the wrong type throws the JSON library's type error.
void from_json(const nlohmann::json& json, InstallConfig& config);
// Writes every field that holds a value (never auto_authorize).
void to_json(nlohmann::json& json, const InstallConfig& config);
