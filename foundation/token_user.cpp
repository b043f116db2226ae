#include "foundation/token_user.h"

#include "foundation/scoped_handle.h"
#include "foundation/user_impersonation.h"

SidBytes TokenUserSid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return SidBytes(bytes, bytes + GetLengthSid(sid));
}

SidBytes InteractiveUserSid(const SidBytes& process_user, const std::function<SidBytes()>& console_user) {
  const bool is_system =
      !process_user.empty() && IsWellKnownSid(const_cast<BYTE*>(process_user.data()), WinLocalSystemSid);
  return is_system ? console_user() : process_user;
}

SidBytes InteractiveUserSid() {
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
  return InteractiveUserSid(TokenUserSid(token.get()), [] {
    const ScopedKernelHandle console = ConsoleUserToken();
    return console ? TokenUserSid(console.get()) : SidBytes();
  });
}
