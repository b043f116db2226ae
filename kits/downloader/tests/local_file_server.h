// Starts tests/file_server.py (a Linux Python 3 program, which Wine runs when
// asked to start it) on a free port of 127.0.0.1 for one test, with the
// misbehaviour the test wants, and reads back which requests it answered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace downloader_test {

struct FileServerOptions {
  bool ignore_ranges = false;
  bool no_length = false;      // 200 without Content-Length, ranges ignored
  int fail_first = 0;          // 500 for the first k requests
  int64_t rate = 0;            // bytes per second per answer; 0 unlimited
  int64_t stall_after = -1;    // stall once this many body bytes went out in all
  int stall_count = 1;         // how many answers stall
};

struct ServedRequest {
  std::string path;
  int status = 0;
  int64_t first = -1;  // -1 when the request had no range
  int64_t last = -1;
  int64_t length = 0;  // body bytes the answer carries
  int client_port = 0;
};

// The Linux path of a Windows path (through Wine's own mapping).
std::string UnixPath(const std::filesystem::path& path);

class LocalFileServer {
 public:
  // Serves the files in `root`; waits until the server listens.
  LocalFileServer(const std::filesystem::path& root, const FileServerOptions& options = {});
  // Tells the server to exit.
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  bool listening() const { return port_ != 0; }
  std::string Url(const std::string& path) const;
  std::vector<ServedRequest> Requests() const;

 private:
  std::filesystem::path folder_;  // port file, stop file, request log, output
  int port_ = 0;
};

}  // namespace downloader_test
