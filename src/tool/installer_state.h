// Telling the SDK host (process type "PckroSdk") where in its life the
// installer is, so a host that started an install can follow it: the window
// sends "start_install" when the install begins and "end_install" when it
// has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/ipc_packet.h"

struct InstallerState {
  std::string state;
  std::string product_id;
  std::optional<int32_t> hwnd;
};
// "state", "product_id" and, only when set, "hwnd" as a number.
void to_json(nlohmann::json& json, const InstallerState& state);

// The states the window sends.
inline constexpr char kInstallerStateStart[] = "start_install";
inline constexpr char kInstallerStateEnd[] = "end_install";

// Message 80005 to the SDK host: its data is the state's JSON text (keys in
// byte order, written compactly) as a JSON string. Null for text that is not
// UTF-8, which JSON cannot carry.
std::shared_ptr<ipc::IpcPacket> BuildInstallerStatePacket(const InstallerState& state);

// Sends message 80005, whose data is the state's JSON text as a JSON string,
// once in each namespace. Failures are logged only.
void SendInstallerState(const std::string& state, const std::string& product_id, std::optional<int32_t> hwnd);
