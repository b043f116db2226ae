// The upload of a diagnosis archive to the log-collection service.
#include "common/feedback/diagnosis_upload.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/services/test_services.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

using nlohmann::json;
using test_services::Session;

namespace {

constexpr char kRemotePath[] = "pellora/diagnosis/2025/06/03/0123456789abcdef0123456789abcdef/17489.7z";

json Answer(int status) { return {{"status", status}, {"body", "{}"}}; }

class DiagnosisUploadTest : public testing::Test {
 protected:
  void SetUp() override {
    content_ = std::string("7z\xBC\xAF\x27\x1C", 6);
    for (int i = 0; i < 100000; ++i) content_ += static_cast<char>(i * 7);
    std::ofstream(archive_, std::ios::binary) << content_;
  }

  Session session_;
  const std::string root_ = session_.Url("update_https", "");
  const std::filesystem::path archive_ = test_support::MakeTempFolder(L"diagnosis-upload") / L"PelloraDiagnosis-1.7z";
  std::string content_;
};

}  // namespace

TEST_F(DiagnosisUploadTest, TheArchiveIsTheFilePartOfOneMultipartPost) {
  session_.Script("/upload/callback_log", json::array({Answer(200)}));

  const UploadResult result = Upload(kRemotePath, archive_.wstring(), root_);

  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "");
  const auto requests = session_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/upload/callback_log");
  EXPECT_EQ(requests[0].query, std::string("remote_path=") + kRemotePath);
  ASSERT_TRUE(requests[0].parts.has_value());
  const auto& parts = *requests[0].parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "cache-control:");
  EXPECT_EQ(parts[0].data, "no-cache");
  EXPECT_EQ(parts[1].name, "content-type:");
  EXPECT_EQ(parts[1].data, "multipart/form-data");
  EXPECT_EQ(parts[2].name, "file");
  EXPECT_EQ(parts[2].filename, "data");
  EXPECT_TRUE(parts[2].data == content_) << "the archive's bytes, " << parts[2].data.size() << " of "
                                         << content_.size();
}

TEST_F(DiagnosisUploadTest, StatusBelow400SucceedsFrom400OrATransferErrorFails) {
  const struct {
    int status;
    bool success;
  } cases[] = {{399, true}, {400, false}, {503, false}};
  for (const auto& c : cases) {
    session_.Script("/upload/callback_log", json::array({Answer(c.status)}));
    EXPECT_EQ(Upload(kRemotePath, archive_.wstring(), root_).success, c.success) << c.status;
  }
  const std::string refused = "https://127.0.0.1:" + std::to_string(test_services::ClosedPort());
  EXPECT_FALSE(Upload(kRemotePath, archive_.wstring(), refused).success);
  EXPECT_EQ(session_.Requests().size(), 3u);
}

TEST_F(DiagnosisUploadTest, WithoutAnArchiveNothingIsSent) {
  EXPECT_FALSE(Upload(kRemotePath, (archive_.parent_path() / L"missing.7z").wstring(), root_).success);
  EXPECT_TRUE(session_.Requests().empty());
}

TEST_F(DiagnosisUploadTest, AFailedUploadIsLogged) {
  test_support::LogCapture capture;
  session_.Script("/upload/callback_log", json::array({Answer(400)}));

  Upload(kRemotePath, archive_.wstring(), root_);

  const std::string log = capture.StopAndRead();
  EXPECT_NE(log.find("[Upload]: upload diagnosis fail, error code [0], http code [400]"), std::string::npos) << log;
}

// The archive's own file only: a second name of another file (which its user
// may not read, linked in where the archive goes) is not sent.
TEST_F(DiagnosisUploadTest, AFileWithMoreThanOneNameIsNotSent) {
  session_.Script("/upload/callback_log", json::array({Answer(200)}));
  const std::filesystem::path elsewhere = test_support::MakeTempFolder(L"diagnosis-upload-elsewhere");
  std::filesystem::create_hard_link(archive_, elsewhere / L"secret.bin");

  EXPECT_FALSE(Upload(kRemotePath, archive_.wstring(), root_).success);
  EXPECT_TRUE(session_.Requests().empty());
}
