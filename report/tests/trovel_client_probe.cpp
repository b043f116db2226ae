// A host program of the reporting library for the end-to-end tests and the
// benchmark: sets the library up as its arguments say, reports events,
// optionally waits until the event store has emptied, stops the library and
// writes what it measured as JSON to the file named by "result=".
//
// Arguments (name=value): app_key, db_path, host (127.0.0.1), port, debug
// (0), storage (1), upload_type (1), stop_timeout (ms), session, reply
// (the collection service's answer), events (0), threads (1), empty_code
// (reports one event without a code), wait_delivered (ms: wait until the
// store has held rows and holds none), after_stop (events reported after
// the stop), stop_on (the name of an event that the caller signals when the
// library may be stopped; waited for before the stop, at most two minutes),
// report_through_exit (threads that report without end, left running when
// the program returns, so their reports meet the process's exit),
// decode_entries (before the library starts: decodes a collection-service
// reply whose header map holds that many entries), kill_when_stored (once
// the store holds that many rows, at most a minute after the reports, the
// probe ends itself as a killed process would, with exit code 9 and no
// result), roaming (a folder that the user's settings name as the roaming
// folder, for this process alone), scope (1: the library works in the
// user's places with the probe's own rights; 0: it is given no scope),
// early_events (reported before the set-up, the session among their own
// parameters), id_before_init (1: the device identifier is asked for before
// the set-up), result.
#include <windows.h>
#include <psapi.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "report/storage/request_storage.h"
#include "report/tests/own_rights_scope.h"
#include "report/tests/roaming_folder_setting.h"
#include "report/trovel_client.h"
#include "report/utils/text_conversion.h"
#include "report/wire/reply_decoder.h"
#include "report/wire/wire_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

class Options {
 public:
  Options(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string argument = Trovel::WideToUtf8(argv[i]);
      const size_t equals = argument.find('=');
      if (equals != std::string::npos) values_[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
  }
  std::string Text(const std::string& name, const std::string& fallback = "") const {
    const auto found = values_.find(name);
    return found == values_.end() ? fallback : found->second;
  }
  int Number(const std::string& name, int fallback) const {
    const std::string text = Text(name);
    return text.empty() ? fallback : std::stoi(text);
  }

 private:
  std::map<std::string, std::string> values_;
};

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool FolderIsEmpty(const std::wstring& folder) {
  std::error_code error;
  return std::filesystem::is_empty(std::filesystem::path(folder), error) && !error;
}

// Rows in the store; -1 when it cannot be read.
int64_t StoredRows(const std::string& path) {
  try {
    SQLite::Database database(path, SQLite::OPEN_READONLY, 2000);
    SQLite::Statement count(database, "SELECT COUNT(*) FROM trovel_events");
    return count.executeStep() ? count.getColumn(0).getInt64() : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

void ReportEvents(const Options& options, const std::string& code, int count) {
  const std::string reply = options.Text("reply", "accept");
  const int thread_count = std::max(1, options.Number("threads", 1));
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < count; i += thread_count) {
        TrovelClient::Report(code, {{"n", std::to_string(i)}, {"collection_reply", reply}},
                             Trovel::kPriorityNormal);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// Milliseconds to decode a reply frame whose header map holds `entries`
// entries (what anyone who can answer on the collection port can send); -1
// when it was not read whole.
double DecodeWideReply(int entries) {
  Trovel::SocketResponsePackage package;
  for (int i = 0; i < entries; ++i) {
    Trovel::WireWriter key;
    Trovel::WireWriter value;
    key.WriteString("h" + std::to_string(i), 0);
    value.WriteInt32(i, 1);
    package.header.Add(key.bytes().view(), value.bytes().view());
  }
  Trovel::WireWriter writer;
  package.Write(writer);
  const std::string reply = std::string(2, '\0') + std::string(writer.bytes().view()) + "\r\n";
  const Clock::time_point start = Clock::now();
  const auto decoded = Trovel::DecodeSocketResponse(reply.data(), reply.size());
  const double milliseconds = MillisecondsSince(start);
  return decoded && decoded->header.count() == static_cast<uint32_t>(entries) ? milliseconds : -1;
}

// A crash on any thread ends the process with this code at once: one that
// meets the exit would otherwise leave the exit code of the main thread.
constexpr UINT kCrashExitCode = 0xC7A5;
// The probe's end when it plays a killed process.
constexpr UINT kKilledExitCode = 9;

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Threads that report until the process ends; returns once each has
// reported a few times, so the exit finds all of them in the middle of it.
// The threads' own loop allocates nothing: under Wine a thread that the exit
// ends inside the process heap's lock can leave the exit spinning on it,
// whatever the thread was doing. What the library does for them is what the
// exit meets.
void StartEndlessReporting(int thread_count) {
  constexpr int kReportsBeforeReturn = 5;
  static std::atomic<int> running_threads{0};
  static const Trovel::ParamMap* const params = new Trovel::ParamMap{{"n", "through exit"}};
  HANDLE all_reported = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int t = 0; t < thread_count; ++t) {
    std::thread([all_reported, thread_count] {
      static const std::string* const code = new std::string("exit_event");
      for (int i = 0;; ++i) {
        TrovelClient::Report(*code, *params, Trovel::kPriorityNormal);
        if (i + 1 == kReportsBeforeReturn && running_threads.fetch_add(1) + 1 == thread_count) {
          SetEvent(all_reported);
        }
      }
    }).detach();
  }
  WaitForSingleObject(all_reported, INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetUnhandledExceptionFilter(EndOnCrash);
  const Options options(argc, argv);
  TrovelConfig config;
  config.app_key = options.Text("app_key", "PROBEAPPKEY");
  config.db_path = options.Text("db_path");
  config.collection_host = options.Text("host", "127.0.0.1");
  config.collection_port = options.Number("port", Trovel::kCollectionPort);
  config.debug = options.Number("debug", 0) != 0;
  config.enable_storage = options.Number("storage", 1) != 0;
  config.upload_type = options.Number("upload_type", 1);
  config.stop_timeout_ms = options.Number("stop_timeout", config.stop_timeout_ms);
  // The probe runs as its user: its own rights in the user's places.
  if (options.Number("scope", 1) != 0) config.user_files_scope = Trovel::OwnRightsScope();

  const int decode_entries = options.Number("decode_entries", 0);
  const double decode_ms = decode_entries > 0 ? DecodeWideReply(decode_entries) : -1;

  const std::wstring roaming = Trovel::Utf8ToWide(options.Text("roaming"));
  std::optional<Trovel::RoamingFolderSetting> roaming_setting;
  if (!roaming.empty() && !roaming_setting.emplace(roaming).named()) return 1;
  std::string id_before_init;
  if (options.Number("id_before_init", 0) != 0) id_before_init = TrovelClient::TrovelDeviceId();
  for (int i = 0; i < options.Number("early_events", 0); ++i) {
    TrovelClient::Report("early_event", {{"n", std::to_string(i)}, {"collection_session", options.Text("session")}},
                         Trovel::kPriorityNormal);
  }
  const bool roaming_empty_at_init = !roaming.empty() && FolderIsEmpty(roaming);

  TrovelClient::InitSDK(config);
  TrovelClient::set_common_params(
      {{"collection_session", options.Text("session")}, {"probe_common", "common value"}});
  const std::string db_file = Trovel::RequestStorage::GetDBFilePath(config.db_path, TrovelClient::config());

  const Clock::time_point start = Clock::now();
  if (options.Number("empty_code", 0)) TrovelClient::Report("", {{"n", "-1"}}, Trovel::kPriorityNormal);
  ReportEvents(options, "probe_event", options.Number("events", 0));
  const double report_ms = MillisecondsSince(start);

  const int kill_when_stored = options.Number("kill_when_stored", 0);
  if (kill_when_stored > 0) {
    const Clock::time_point waited = Clock::now();
    while (StoredRows(db_file) < kill_when_stored && MillisecondsSince(waited) < 60000) Sleep(20);
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
  }

  const int wait_ms = options.Number("wait_delivered", 0);
  double delivered_ms = -1;
  if (wait_ms > 0) {
    bool seen = false;
    while (MillisecondsSince(start) < wait_ms) {
      const int64_t rows = StoredRows(db_file);
      if (rows > 0) seen = true;
      if (seen && rows == 0) {
        delivered_ms = MillisecondsSince(start);
        break;
      }
      Sleep(50);
    }
  }

  const int endless_threads = options.Number("report_through_exit", 0);
  if (endless_threads > 0) StartEndlessReporting(endless_threads);

  const std::wstring stop_on = Trovel::Utf8ToWide(options.Text("stop_on"));
  if (!stop_on.empty()) {
    if (HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, stop_on.c_str())) {
      WaitForSingleObject(go, 120000);
      CloseHandle(go);
    }
  }

  const Clock::time_point stop_start = Clock::now();
  TrovelClient::UninitSDK();
  const double stop_ms = MillisecondsSince(stop_start);
  ReportEvents(options, "after_stop_event", options.Number("after_stop", 0));

  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  const nlohmann::json result = {
      {"device_id", TrovelClient::TrovelDeviceId()},
      {"id_before_init", id_before_init},
      {"roaming_empty_at_init", roaming_empty_at_init},
      {"report_ms", report_ms},
      {"delivered_ms", delivered_ms},
      {"stop_ms", stop_ms},
      {"decode_ms", decode_ms},
      {"stored_rows", StoredRows(db_file)},
      {"peak_working_set", memory.PeakWorkingSetSize},
      {"peak_pagefile_usage", memory.PeakPagefileUsage},
  };
  roaming_setting.reset();
  const std::wstring result_file = Trovel::Utf8ToWide(options.Text("result"));
  if (!result_file.empty()) std::ofstream(std::filesystem::path(result_file), std::ios::binary) << result.dump();
  return 0;
}
