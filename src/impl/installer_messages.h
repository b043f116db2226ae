// The bodies of the messages other processes send the installer (the store's
// app states, install control, parameter changes and environment-check
// results), read strictly from a message's "data": a missing required key or
// a value of the wrong kind (null included) throws the JSON library's error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Message 50001: the state of an app the store handles for the installer.
struct InstallerAppInstallState {
  std::string app_id;
  std::string state;
  std::string progress;
  std::string completed_size;
  std::string total_size;
  std::string download_speed;
  bool is_installing_engine = true;
  std::optional<int32_t> app_type = 0;
  std::optional<std::string> engine_name = std::string();
  std::optional<int32_t> error_code;  // never part of a message
};

// Message 50002, and the stop the download-only installer is asked for.
struct InstallCtrl {
  enum Code : int32_t { kResume = 0, kPause = 1, kStop = 2 };
  int32_t code = 0;
  std::optional<std::string> app_id;
  std::optional<std::string> source;
};

// Message 50004.
struct InstallerParams {
  std::string app_id;
  std::string pseudo_protocol;
  std::optional<bool> show;
};

// Message 50005: 1 heartbeat, 2 cancelled by the user, 3 passed, 4 failed.
struct CheckEnvironmentResultMessage {
  enum Result : int32_t { kHeartbeat = 1, kCancelled = 2, kPassed = 3, kFailed = 4 };
  int32_t result = 0;
  std::optional<std::string> msg;
};

// Each reads into a record that keeps its defaults where a key is optional
// and absent.
void from_json(const nlohmann::json& json, InstallerAppInstallState& state);
void from_json(const nlohmann::json& json, InstallCtrl& ctrl);
void from_json(const nlohmann::json& json, InstallerParams& params);
void from_json(const nlohmann::json& json, CheckEnvironmentResultMessage& message);
