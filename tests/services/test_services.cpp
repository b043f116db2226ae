/*
 * Finds each service set's services.json once, by walking up from the test executable's folder,
 * and turns its "ports" map into ports and base URLs. Sessions drive the update service's
 * "/_control/" endpoints over plain HTTP through libcurl: reset, script and requests. Recorded
 * requests come back as JSON with bodies and parts in hex, and are decoded here into
 * RecordedRequest. Files go to the shared file server, and raw Winsock sockets supply a closed
 * port and a listener that never answers.
 */
#include "tests/services/test_services.h"

#include <winsock2.h>
#include <windows.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/process_runner.h"

namespace test_services {
namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// services.json, written by launch.py into "test-services" of the build
// folder, or into its "product" or "collection" folder.
const nlohmann::json& State(Services services) {
  // Indexed by the enum's value, one slot per enumerator. Each set is looked up once per process,
  // so a set not found stays null and every later call throws.
  static std::once_flag once[3];
  static nlohmann::json states[3];
  const size_t index = static_cast<size_t>(services);
  nlohmann::json& state = states[index];
  std::call_once(once[index], [&] {
    // Checks "test-services" in each folder up to the root, e.g. for an executable in
    // build\tests\bin: build\tests\bin, then build\tests, then build.
    for (auto folder = test_support::ExeFolder(); !folder.empty(); folder = folder.parent_path()) {
      auto file = folder / L"test-services";
      if (services == Services::kProduct) file /= L"product";
      if (services == Services::kCollection) file /= L"collection";
      file /= L"services.json";
      if (std::filesystem::exists(file)) {
        std::ifstream in(file);
        // Parsing without exceptions turns a malformed file into a non-object, which the check
        // below reports; the first file found wins even then.
        state = nlohmann::json::parse(in, nullptr, false);
        break;
      }
      if (folder == folder.parent_path()) break;
    }
  });
  if (!state.is_object()) {
    throw std::runtime_error(
        services == Services::kProduct      ? "the product service is not running: declare FIXTURES_REQUIRED product_services"
        : services == Services::kCollection ? "the collection service is not running: declare FIXTURES_REQUIRED "
                                              "collection_service"
                                            : "test services are not running: run the tests through ctest (fixture test_services)");
  }
  return state;
}

// libcurl write callback: returning the full byte count accepts the chunk, and any other count
// would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// A plain HTTP exchange with a service, outside the code under test.
std::string Exchange(const std::string& method, const std::string& url, const std::string& body,
                     long expected_status) {
  std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
  if (!handle) throw std::runtime_error("curl_easy_init failed");
  std::string answer;
  // The list must outlive curl_easy_perform, which reads it; the unique_ptr frees it on return.
  std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // An empty proxy disables proxies, including any from the environment, so the call goes straight
  // to 127.0.0.1.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (method != "GET") {
    // libcurl does not copy POSTFIELDS, so `body` must stay alive through the perform. The
    // explicit size lets bytes containing zeros pass whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // Stays 0 when no response arrived, so a connection failure reports status 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Any status but the expected one throws, even another 2xx; PutFile, for instance, accepts only
  // 201.
  if (result != CURLE_OK || status != expected_status) {
    throw std::runtime_error("test service call " + method + " " + url + " failed: curl " + std::to_string(result) +
                             ", status " + std::to_string(status) + ": " + answer);
  }
  return answer;
}

// Control endpoints are served on the set's "update_http" listener.
std::string ControlUrl(Services services, const std::string& action) {
  return BaseUrl("update_http", services) + "/_control/" + action;
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 valid input for tolower.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // Two hex digits per byte, e.g. "4142" gives "AB"; an odd trailing digit is ignored, and a
  // non-hex pair makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

int Port(const std::string& listener, Services services) {
  const auto& ports = State(services).at("ports");
  if (!ports.contains(listener)) throw std::runtime_error("no test service listener " + listener);
  return ports.at(listener).get<int>();
}

std::string BaseUrl(const std::string& listener, Services services) {
  // A name ending in "_https" after at least one character gives https, e.g. "update_https";
  // "update_http" gives http.
  const bool secure = listener.size() > 6 && listener.substr(listener.size() - 6) == "_https";
  return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port(listener, services));
}

// Binding to port 0 lets the system pick a free port; the socket never listens and is closed
// before returning.
int ClosedPort() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(probe);
  return ntohs(address.sin_port);
}

SilentListener::SilentListener() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Stored before the checks, because a throwing constructor skips the destructor, so the failure
  // path closes the socket itself.
  socket_ = listener;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The error is read before closesocket, which could change it.
    const int error = WSAGetLastError();
    if (listener != INVALID_SOCKET) closesocket(listener);
    throw std::runtime_error("no silent listener: " + std::to_string(error));
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() { closesocket(static_cast<SOCKET>(socket_)); }

std::vector<std::string> RecordedRequest::HeaderValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [header, value] : headers) {
    // Keeps every match in order, so a repeated header yields several values.
    if (Lower(header) == Lower(name)) values.push_back(value);
  }
  return values;
}

Session::Session() : Session(Services::kShared) {}

// A shared session gets a fresh name from the process id, tick count and a per-process counter,
// e.g. "t4120-987654-3". Being new, it needs no reset.
Session::Session(Services services) : services_(services) {
  if (services == Services::kShared) {
    static std::atomic<int> counter{0};
    name_ = "t" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-" +
            std::to_string(++counter);
    return;
  }
  // Other sets use the default session, which is reset before the test uses it.
  Exchange("POST", ControlUrl(services_, "reset"), nlohmann::json{{"session", name_}}.dump(), 200);
}

Session::~Session() {
  try {
    // A destructor must not throw, since throwing during unwinding ends the program, so failures
    // are swallowed.
    Exchange("POST", ControlUrl(services_, "reset"), nlohmann::json{{"session", name_}}.dump(), 200);
  } catch (const std::exception&) {
    // The services stop after the tests anyway.
  }
}

std::string Session::Url(const std::string& listener, const std::string& path) const {
  if (name_.empty()) return BaseUrl(listener, services_) + path;
  return BaseUrl(listener, services_) + "/s/" + name_ + path;
}

void Session::Script(const std::string& path, const nlohmann::json& responses) const {
  Exchange("POST", ControlUrl(services_, "script"),
           nlohmann::json{{"session", name_}, {"path", path}, {"responses", responses}}.dump(), 200);
}

std::vector<RecordedRequest> Session::Requests() const {
  const auto answer =
      nlohmann::json::parse(Exchange("GET", ControlUrl(services_, "requests?session=" + name_), "", 200));
  std::vector<RecordedRequest> requests;
  for (const auto& record : answer.at("requests")) {
    RecordedRequest request;
    request.listener = record.at("listener").get<std::string>();
    request.method = record.at("method").get<std::string>();
    request.target = record.at("target").get<std::string>();
    request.path = record.at("path").get<std::string>();
    request.query = record.at("query").get<std::string>();
    for (const auto& header : record.at("headers")) {
      // Each header is a two-element array of name and value.
      request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    request.body = FromHex(record.at("body_hex").get<std::string>());
    // The optional is set only when the record carries an array, so a multipart body with zero
    // parts still differs from a body that is not multipart.
    if (record.contains("parts") && record.at("parts").is_array()) {
      request.parts.emplace();
      for (const auto& part : record.at("parts")) {
        RecordedRequest::Part parsed;
        // A null name leaves it empty, and a null filename leaves it without a value.
        if (part.at("name").is_string()) parsed.name = part.at("name").get<std::string>();
        if (part.at("filename").is_string()) parsed.filename = part.at("filename").get<std::string>();
        parsed.data = FromHex(part.at("data_hex").get<std::string>());
        request.parts->push_back(std::move(parsed));
      }
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::string Session::PutFile(const std::string& name, const std::string& bytes) const {
  // Files of the default session go under "product".
  const std::string folder = name_.empty() ? "product" : name_;
  // Always the shared set's file server, whatever this session's set is.
  const std::string url = BaseUrl("files_http") + "/" + folder + "/" + name;
  Exchange("PUT", url, bytes, 201);
  return url;
}

nlohmann::json CollectionEvents(const std::string& session) {
  // The collection set's control endpoints are served on its "collection_control" listener.
  const std::string url = BaseUrl("collection_control", Services::kCollection) + "/_control/events?session=" + session;
  return nlohmann::json::parse(Exchange("GET", url, "", 200)).at("events");
}

void ForgetCollectionEvents(const std::string& session) {
  Exchange("POST", BaseUrl("collection_control", Services::kCollection) + "/_control/reset",
           nlohmann::json{{"session", session}}.dump(), 200);
}

}  // namespace test_services
