// The machine and product facts the installer sends as "env_info" with its
// requests to the maker's services (downloader policy, component update, app
// details). Each request builds a fresh record with GetEnvInfo.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct EnvInfo {
  int32_t client_type = -1;
  int32_t oem_type = 0;
  int32_t cpu_core_number = 0;
  int32_t physical_memory = 0;  // GiB
  int32_t is_auto_pre_download = 0;
  int32_t is_open_market = 0;
  // 1 enabled, 0 not, -1 unknown; -2 never determined.
  int32_t vt_state = -2;
  int32_t hyperv_state = -2;
  std::string tesk_version;
  std::string pellora_version;
  std::string architecture;
  std::string architecture_machine;
  std::string cpu_vendor;
  std::string cpu_model;
  std::string graphics_model;
  std::string graphics_vendor;
  std::string guid;
  std::string image_version;
  std::string locale;
  std::string login_openid;
  std::string login_type;
  std::string main_version;
  std::string media_channel;
  std::string vesko;
  std::string region;
  std::string system_version;
  uint64_t max_disk_size = 0;     // free bytes of the data drive
  uint64_t kro_install_time = 0;  // seconds since 1970 UTC
  uint64_t kro_open_time = 0;
  int32_t is_support_hyperv = 1;
};

// All 30 members, always; numbers of unsigned fields stay unsigned. Text
// from outside may not be UTF-8 (an identifier from the vendor's library, a
// processor brand in the ANSI code page): each string is taken through the
// reporting library's UTF-8 check, so the record can always be written.
void to_json(nlohmann::json& json, const EnvInfo& info);

// The record for one request, built on the caller's thread; never fails.
EnvInfo GetEnvInfo();
