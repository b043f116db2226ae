// The scope in which the library works on its files in the user's places
// (below the roaming folder: the device profile, the INI files, the event
// store; beside the executable: its own log). The host hands it over with
// its configuration (TrovelConfig::user_files_scope): a host that runs with
// more rights than its user works there with the user's own, so a link a
// check missed leads only where the user could write anyway.
//
// The library keeps this rule itself, whatever its host's order: until a
// scope has been handed over, and for a run whose host handed over none,
// nothing is made, opened, read or written in a user place.
#pragma once

#include <functional>
#include <memory>

namespace Trovel {

using UserFilesScope = std::function<std::shared_ptr<void>()>;

// The host's scope, entered on one thread for as long as the object lives;
// or the refusal to work in the user's places at all.
class UserFilesAccess {
 public:
  UserFilesAccess() = default;
  explicit UserFilesAccess(std::shared_ptr<void> entered) : granted_(true), entered_(std::move(entered)) {}

  // False: no scope was handed over; the caller skips its work there.
  explicit operator bool() const { return granted_; }

 private:
  bool granted_ = false;
  std::shared_ptr<void> entered_;
};

// The set-up hands the configuration's scope over; an empty one withdraws it.
void SetUserFilesScope(UserFilesScope scope);

// Enters the host's scope on the calling thread. Any thread.
UserFilesAccess EnterUserFilesScope();

}  // namespace Trovel
