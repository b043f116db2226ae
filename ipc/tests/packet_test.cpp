// The packet's wire format and the table of process types: what other
// processes of the product send must read as they meant it, and what this
// one writes must list exactly the keys they expect, in sorted order.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/privileges.h"
#include "ipc/client_type.h"
#include "ipc/ipc_packet.h"
#include "ipc/process_facts.h"

namespace {

using ipc::ClientType;
using ipc::IpcPacket;

// Passes the string's full size, so bytes after an embedded NUL still reach ReadPacket.
std::optional<IpcPacket> Read(const std::string& text) { return ipc::ReadPacket(text.data(), text.size()); }

TEST(ClientTypeName, EveryTypeHasItsChannelNameAndOthersAreUnknown) {
  // Gaps inside a range (10007, 10012), -1, and the value just past the end of each range must all
  // read as "UNKNOWN"; the names are checked exactly as written.
  const std::pair<int, const char*> table[] = {
      {0, "UNKNOWN"},          {10001, "AppStore"},          {10002, "Emulator"},
      {10003, "Service"},      {10004, "Update"},            {10005, "Uninstall"},
      {10006, "Assistant"},    {10007, "UNKNOWN"},           {10008, "Installer"},
      {10009, "Launcher"},     {10010, "VirtualFileSystem"}, {10011, "InstallerDownloader"},
      {10012, "UNKNOWN"},      {10013, "TeskCrashNotifyHelper"}, {10014, "TeskHeadless"},
      {10015, "kAiAssistant"}, {10016, "GameService"},       {10017, "PelloraVm"},
      {10018, "kAiDocSeeker"}, {10019, "PelloraSetup"},      {20001, "PckroSdk"},
      {20002, "PckroAssistant"}, {30001, "RorazerevSdk"},    {40001, "MivoAppstore"},
      {50001, "VbrSdk"},       {60001, "TelkSdk"},           {70001, "Vozoro"},
      {-1, "UNKNOWN"},         {10020, "UNKNOWN"},           {20003, "UNKNOWN"},
  };
  for (const auto& [value, name] : table) {
    EXPECT_EQ(ipc::GetClientTypeName(static_cast<ClientType>(value)), name) << value;
  }
}

TEST(PacketReading, MinimalPacketTakesTheReceiptDefaults) {
  // Only the four required keys are present, so every optional field must take its default.
  const auto packet = Read(R"({"from":10001,"to":10008,"msg_id":50002,"data":{}})");
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->from, ClientType::kAppStore);
  EXPECT_EQ(packet->to, ClientType::kInstaller);
  EXPECT_EQ(packet->msg_id, 50002);
  EXPECT_EQ(packet->data, nlohmann::json::object());
  EXPECT_EQ(packet->uac, true) << "a sender that does not say counts as elevated";
  EXPECT_EQ(packet->handle_self_ipc, false);
  EXPECT_EQ(packet->from_process_id, 0u);
  EXPECT_EQ(packet->to_process_id, 0u) << "addressed to every process of the type";
  EXPECT_FALSE(packet->send_time_us);
  EXPECT_FALSE(packet->unique_id);
  EXPECT_FALSE(packet->response_channel);
}

TEST(PacketReading, EveryPresentKeyReplacesItsDefault) {
  // Keys come in an unsorted order, "from" is a float (20001.0) and "unknown_key" is extra; the
  // reader must still accept the packet and set every field from its key.
  const auto packet = Read(
      R"({"data":[1,"two"],"from":20001.0,"from_process_id":77,"handle_self_ipc":true,"msg_id":9999,)"
      R"("response_channel":"asker.exe-X","send_time_us":1700000000000000,"to":10011,"to_process_id":88,)"
      R"("uac":false,"unique_id":"U","unknown_key":{"ignored":true}})");
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->from, ClientType::kPckroSdk) << "any JSON number is converted";
  EXPECT_EQ(packet->to, ClientType::kInstallerDownloader);
  EXPECT_EQ(packet->data, nlohmann::json::parse(R"([1,"two"])"));
  EXPECT_EQ(packet->from_process_id, 77u);
  EXPECT_EQ(packet->to_process_id, 88u);
  EXPECT_EQ(packet->handle_self_ipc, true);
  EXPECT_EQ(packet->uac, false);
  EXPECT_EQ(packet->send_time_us, 1700000000000000u);
  EXPECT_EQ(packet->unique_id, "U");
  EXPECT_EQ(packet->response_channel, "asker.exe-X");
}

TEST(PacketReading, InvalidTextsAreRefused) {
  // Each text is refused for one reason: a required key is missing, a JSON type is wrong, an
  // optional key is null, "uac" is the number 1 rather than a bool, the top level is an array, the
  // text is cut short, or it is empty.
  const char* const invalid[] = {
      R"({"from":10001,"to":10008,"msg_id":50002})",                            // no data
      R"({"to":10008,"msg_id":50002,"data":{}})",                               // no from
      R"({"from":10001,"msg_id":50002,"data":{}})",                             // no to
      R"({"from":10001,"to":10008,"data":{}})",                                 // no msg_id
      R"({"from":"10001","to":10008,"msg_id":50002,"data":{}})",                // text for a number
      R"({"from":true,"to":10008,"msg_id":50002,"data":{}})",                   // bool for a number
      R"({"from":10001,"to":10008,"msg_id":null,"data":{}})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"uac":null})",       // null optional
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"uac":1})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"handle_self_ipc":"true"})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"send_time_us":"1"})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"to_process_id":null})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"unique_id":5})",
      R"({"from":10001,"to":10008,"msg_id":50002,"data":{},"response_channel":null})",
      R"([10001,10008,50002,{}])",
      R"({"from":10001,"to":10008,)",
      "",
  };
  for (const char* text : invalid) EXPECT_FALSE(Read(text)) << text;
}

TEST(PacketReading, BodiesNestedDeeperThanTheLimitAreRefusedAsTooDeep) {
  auto packet_with = [](std::size_t depth) {
    // The body is `depth` arrays nested inside the packet's object, so the text has depth + 1
    // levels.
    return R"({"from":10001,"to":10008,"msg_id":1,"data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Starting from kNotJson shows that a successful read overwrites the error with kNone.
  JsonTextError error = JsonTextError::kNotJson;
  // With kMaxJsonDepth - 1 arrays plus the object, the text reaches the limit exactly and is
  // accepted.
  const std::string deepest = packet_with(kMaxJsonDepth - 1);  // the packet's own object is a level
  ASSERT_TRUE(ipc::ReadPacket(deepest.data(), deepest.size(), &error));
  EXPECT_EQ(error, JsonTextError::kNone);
  // kMaxJsonDepth arrays go one level past the limit, and 300000 arrays go far past it; both must
  // report kTooDeep rather than some other error.
  for (const std::size_t depth : {kMaxJsonDepth, std::size_t{300000}}) {
    const std::string text = packet_with(depth);
    EXPECT_FALSE(ipc::ReadPacket(text.data(), text.size(), &error)) << depth;
    EXPECT_EQ(error, JsonTextError::kTooDeep) << depth;
  }
  // A cut-off text that is not too deep must report kNotJson, which keeps the two errors apart.
  const std::string broken = R"({"from":10001,"to":10008,)";
  EXPECT_FALSE(ipc::ReadPacket(broken.data(), broken.size(), &error));
  EXPECT_EQ(error, JsonTextError::kNotJson);
}

TEST(PacketReading, BytesAfterTheFirstNulAreIgnored) {
  std::string message = R"({"from":10001,"to":10008,"msg_id":1,"data":"a"})";
  message.push_back('\0');
  // What follows the NUL is broken JSON with a byte that is not valid UTF-8; because it is
  // ignored, the read still succeeds.
  message += "}{ not json \xff";
  const auto packet = Read(message);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->data, "a");
  // A null pointer with size 0 gives no packet.
  EXPECT_FALSE(ipc::ReadPacket(nullptr, 0));
}

TEST(PacketWriting, KeysComeInByteOrderAndOnlyWhenPresent) {
  IpcPacket packet;
  packet.from = ClientType::kInstaller;
  packet.to = ClientType::kAppStore;
  packet.msg_id = 9999;
  packet.data = {{"query_id", 1}, {"data", nullptr}};
  packet.uac = true;
  packet.handle_self_ipc = false;
  packet.send_time_us = 1700000000123456;
  packet.unique_id = "0C5A2B1E-1111-2222-3333-444455556666";
  packet.from_process_id = 4242;
  packet.to_process_id = 0;
  packet.response_channel = "PelloraInstaller.exe-0C5A2B1E-1111-2222-3333-444455556667";
  // Keys appear in byte order, and so do keys inside data ("data" before "query_id"); a present
  // to_process_id of 0 is still written.
  std::string expected =
      R"({"data":{"data":null,"query_id":1},"from":10008,"from_process_id":4242,"handle_self_ipc":false,)"
      R"("msg_id":9999,"response_channel":"PelloraInstaller.exe-0C5A2B1E-1111-2222-3333-444455556667",)"
      R"("send_time_us":1700000000123456,"to":10001,"to_process_id":0,"uac":true,)"
      R"("unique_id":"0C5A2B1E-1111-2222-3333-444455556666"})";
  // The wire text ends with one NUL.
  expected.push_back('\0');
  EXPECT_EQ(ipc::PacketWireText(packet), expected);

  // With every optional field reset, only the four required keys remain; data is written as null
  // because a required key is always written.
  packet.data = nullptr;
  packet.uac.reset();
  packet.handle_self_ipc.reset();
  packet.send_time_us.reset();
  packet.unique_id.reset();
  packet.from_process_id.reset();
  packet.to_process_id.reset();
  packet.response_channel.reset();
  EXPECT_EQ(ipc::PacketWireText(packet), std::string(R"({"data":null,"from":10008,"msg_id":9999,"to":10001})") + '\0');
}

// The constructor's arguments are from, to, msg_id, data and handle_self_ipc; it fills in the
// identity, the send time and to_process_id.
TEST(PacketWriting, ConstructorFillsIdentityTimeAndAddress) {
  const std::uint64_t before = ipc::CurrentTimeMicroseconds();
  IpcPacket packet(ClientType::kInstaller, ClientType::kPckroSdk, 80001, {{"status", "INIT"}}, true);
  const std::uint64_t after = ipc::CurrentTimeMicroseconds();
  const nlohmann::json written = nlohmann::json(packet);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  // response_channel is absent because the constructor leaves it unset.
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "from", "from_process_id", "handle_self_ipc", "msg_id",
                                            "send_time_us", "to", "to_process_id", "uac", "unique_id"}));
  EXPECT_EQ(written["to_process_id"], 0);
  EXPECT_EQ(written["handle_self_ipc"], true);
  EXPECT_EQ(written["from_process_id"], GetCurrentProcessId());
  EXPECT_EQ(written["uac"], IsProcessElevated());
  // The send time must fall between the two clock readings taken around the construction.
  EXPECT_GE(*packet.send_time_us, before);
  EXPECT_LE(*packet.send_time_us, after);
  // unique_id takes the 8-4-4-4-12 form in uppercase hexadecimal.
  EXPECT_TRUE(std::regex_match(*packet.unique_id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << *packet.unique_id;
  IpcPacket other(ClientType::kInstaller, ClientType::kPckroSdk, 80001, nullptr, false);
  // Every construction makes a fresh unique_id.
  EXPECT_NE(other.unique_id, packet.unique_id);
  EXPECT_EQ(other.handle_self_ipc, false);
}

TEST(PacketWriting, TextIsCompactUtf8AndRefusesInvalidUtf8) {
  IpcPacket packet(ClientType::kInstaller, ClientType::kAppStore, 10003, {{"content", "确认 \"x\""}}, true);
  const auto text = ipc::PacketWireText(packet);
  ASSERT_TRUE(text);
  // Non-ASCII text stays as raw UTF-8 bytes; only the inner quotes are escaped.
  EXPECT_NE(text->find(R"("data":{"content":"确认 \"x\""})"), std::string::npos) << *text;
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(text->back(), '\0');
  // The only NUL is the final byte, so a reader that stops at the first NUL sees the whole packet.
  EXPECT_EQ(text->find('\0'), text->size() - 1);
  // The text written must read back with the same data, id and send time.
  const auto read = ipc::ReadPacket(text->data(), text->size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data, packet.data);
  EXPECT_EQ(read->unique_id, packet.unique_id);
  EXPECT_EQ(read->send_time_us, packet.send_time_us);

  packet.data = {{"content", std::string("bad \xC3\x28 text")}};
  // These bytes are not valid UTF-8, so writing gives no text.
  EXPECT_FALSE(ipc::PacketWireText(packet));
}

}  // namespace
