// The tests' side of the local test services (update_service.py and
// file_server.py, started by the ctest fixture "test_services"): where they
// listen, and a session per test that scripts the update service's answers,
// reads back the requests it received and places files on the file server.
// Sessions keep tests apart under ctest -j. Failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_services {

// Which running services: those of the fixture "test_services" (ports chosen
// by the system), the update service of the fixture "product_services"
// on the fixed port of the installer's test host, with the listeners
// "update_https" (that port) and "update_http", or the reporting library's
// collection service of the fixture "collection_service" ("collection_tcp").
enum class Services { kShared, kProduct, kCollection };

// Listeners of the update service ("update_https" with a certificate of the
// trusted test CA, "update_http", and "self_signed_https", "wrong_name_https",
// "expired_https" with certificates a client must refuse) and of the file
// server ("files_http").
int Port(const std::string& listener, Services services = Services::kShared);

// "https://127.0.0.1:<port>" or "http://..." as the listener's name says.
std::string BaseUrl(const std::string& listener, Services services = Services::kShared);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A listener on 127.0.0.1, on a port the system chooses, whose connections
// the system completes but nobody ever reads or answers (not even a TLS
// handshake), until it is destroyed.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

 private:
  uintptr_t socket_;
  int port_ = 0;
};

struct RecordedRequest {
  std::string listener;
  std::string method;
  std::string target;  // as sent, also an absolute URL sent to a proxy
  std::string path;    // without the session prefix and query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;                                           // the exact bytes

  // One part of a multipart/form-data body.
  struct Part {
    std::string name;
    std::optional<std::string> filename;
    std::string data;
  };
  // The parts in the order sent; no value when the request is not
  // multipart/form-data or its body does not follow its boundary.
  std::optional<std::vector<Part>> parts;

  // Values of every header with this name (compared without regard to case).
  std::vector<std::string> HeaderValues(const std::string& name) const;
};

class Session {
 public:
  // A session of its own on the shared services.
  Session();
  // On the product service: its default session, which the installer's own
  // requests (paths without a session prefix) reach; forgotten first, so it
  // starts empty.
  explicit Session(Services services);
  // Releases requests still stalled and forgets the session's state.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& name() const { return name_; }

  // URL of `path` (starting with "/") in this session on the listener of
  // this session's services.
  std::string Url(const std::string& listener, const std::string& path) const;

  // The n-th request to `path` gets responses[n], the last one repeats. See
  // update_service.py for the fields of a response.
  void Script(const std::string& path, const nlohmann::json& responses) const;

  std::vector<RecordedRequest> Requests() const;

  // Stores a file on the (shared) file server and returns its URL.
  std::string PutFile(const std::string& name, const std::string& bytes) const;

 private:
  Services services_ = Services::kShared;
  std::string name_;
};

// The events the collection service decoded from uploads whose event carried
// the parameter "collection_session" with this value, in arrival order:
// {"event_code", "event_time", "params": {name: value as sent}, "answer"}.
nlohmann::json CollectionEvents(const std::string& session);
void ForgetCollectionEvents(const std::string& session);

}  // namespace test_services
