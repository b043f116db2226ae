#include "tests/support/user_work_record.h"

#include <windows.h>
#include <sddl.h>

#include "foundation/places/acting_as_user.h"
#include "foundation/scoped_handle.h"
#include "foundation/token_user.h"
#include "foundation/places/user_work_probe.h"

namespace test_support {

namespace {

std::wstring SidText(const SidBytes& sid) {
  LPWSTR text = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
  const ScopedLocalMemory memory(text);
  return text;
}

// Whether `token` may write into a folder with this security (owner and
// group given: AccessCheck needs both).
bool MayWrite(HANDLE token, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  const ScopedLocalMemory memory(descriptor);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges, granted = 0;
  BOOL allowed = FALSE;
  return AccessCheck(descriptor, token, FILE_ADD_FILE, &mapping, &privileges, &privileges_size, &granted,
                     &allowed) &&
         allowed;
}

UserWorkSeen Look(std::string_view place) {
  UserWorkSeen seen{std::string(place)};
  seen.acting_as_user = ThreadActsAsUser();
  ScopedKernelHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive())) return seen;
  const std::wstring user = SidText(TokenUserSid(token.get()));
  if (user.empty()) return seen;
  seen.admin_only_refused = !MayWrite(token.get(), L"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
  seen.own_allowed =
      MayWrite(token.get(), L"O:" + user + L"G:" + user + L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + L")");
  return seen;
}

}  // namespace

UserWorkRecord::UserWorkRecord() {
  SetUserWorkProbeForTesting([this](std::string_view place) {
    const UserWorkSeen seen = Look(place);
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
  });
}

UserWorkRecord::~UserWorkRecord() { SetUserWorkProbeForTesting({}); }

size_t UserWorkRecord::Count(std::string_view place) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const UserWorkSeen& seen : seen_) count += seen.place == place;
  return count;
}

bool UserWorkRecord::AllAsUser(std::string_view place) const {
  std::lock_guard lock(mutex_);
  bool any = false;
  for (const UserWorkSeen& seen : seen_) {
    if (seen.place != place) continue;
    if (!seen.acting_as_user || !seen.admin_only_refused || !seen.own_allowed) return false;
    any = true;
  }
  return any;
}

}  // namespace test_support
