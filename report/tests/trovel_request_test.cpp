// A request: the uploader its configuration chooses, packing with its
// retries, and which replies count as delivered.
#include <gtest/gtest.h>

#include <string>

#include "report/request/trovel_request.h"
#include "report/tests/reply_test_bytes.h"
#include "report/trovel_config.h"
#include "report/upload/tcp_uploader.h"

namespace Trovel {
namespace {

using testing::ReplyWithResult;

TEST(TrovelRequest, UploadTypeChoosesTheUploader) {
  TrovelConfig& config = LibraryConfig();
  const int32_t saved = config.upload_type;
  for (int32_t type : {0, 1, 2}) {
    config.upload_type = type;
    const auto request = MakeTrovelRequest("launch", {{"k", "v"}});
    const bool tcp = dynamic_cast<TcpUploader*>(request->uploader.get()) != nullptr;
    EXPECT_EQ(tcp, type == 1) << type;
    std::string reply;
    if (!tcp) {
      EXPECT_FALSE(request->uploader->Upload("127.0.0.1", 8081, request->packed_data, &reply));
    }
  }
  config.upload_type = saved;
  // Each request has an uploader of its own.
  EXPECT_NE(MakeTrovelRequest("a", {})->uploader, MakeTrovelRequest("a", {})->uploader);
}

TEST(TrovelRequest, BuiltRequestIsPackedOrEmpty) {
  const auto request = MakeTrovelRequest("launch", {{"k", "v"}});
  EXPECT_EQ(request->row_id, 0);
  EXPECT_EQ(request->attempts, 0u);
  EXPECT_EQ(request->event_code, "launch");
  EXPECT_FALSE(request->packed_data.empty());
  // An empty event code cannot be packed.
  EXPECT_TRUE(MakeTrovelRequest("", {{"k", "v"}})->packed_data.empty());
}

TEST(TrovelRequest, PackingIsTriedThreeTimes) {
  for (int failures : {0, 1, 2, 3}) {
    SCOPED_TRACE(failures);
    const auto request = MakeTrovelRequest("launch", {});
    request->packed_data = "bytes of an earlier packing";
    int calls = 0;
    request->PackWith([&](const std::string&, const ParamMap&, std::string& output) {
      if (++calls <= failures) return false;
      output = "packed";
      return true;
    });
    EXPECT_EQ(calls, failures < 3 ? failures + 1 : 3);
    EXPECT_EQ(request->packed_data, failures < 3 ? "packed" : "");
  }
}

TEST(TrovelRequest, OnlyARejectingVerdictFailsADeliveredUpload) {
  const auto request = MakeTrovelRequest("launch", {});
  const struct {
    const char* name;
    std::string reply;
    bool delivered;
  } cases[] = {
      {"empty", "", true},
      {"not a frame", "this is not a reply frame", true},
      {"result 0", ReplyWithResult(0), true},
      {"result 1", ReplyWithResult(1), true},
      {"result -1", ReplyWithResult(-1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(request->CheckUploadResponse(c.reply), c.delivered) << c.name;
}

}  // namespace
}  // namespace Trovel
