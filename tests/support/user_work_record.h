// What the thread doing the work in a place the user can write may do, read
// at the moment of the work (ProbeUserWork). Wine does not check file access
// against the thread's token, so the token is judged with AccessCheck: the
// user's restricted token must be refused a folder that only administrators
// may write, and allowed one of the user's own.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct UserWorkSeen {
  std::string place;
  bool acting_as_user = false;      // ThreadActsAsUser()
  bool admin_only_refused = false;  // no write access to an administrators-only folder
  bool own_allowed = false;         // write access to a folder of the user's own
};

// Records each look into the user work while it lives (one at a time).
class UserWorkRecord {
 public:
  UserWorkRecord();
  ~UserWorkRecord();
  UserWorkRecord(const UserWorkRecord&) = delete;
  UserWorkRecord& operator=(const UserWorkRecord&) = delete;

  // How often `place` was looked into.
  size_t Count(std::string_view place) const;
  // True when `place` was looked into and every time with the user's
  // restricted rights as above.
  bool AllAsUser(std::string_view place) const;

 private:
  mutable std::mutex mutex_;
  std::vector<UserWorkSeen> seen_;
};

}  // namespace test_support
