#include "src/tool/update_service.h"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include "foundation/http/http_limits.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/text_encoding.h"

std::string ServiceUrl(const update_service::ServiceHosts& hosts, std::string_view path) {
  std::string url(MultiInst::Instance().IsApiDebugMode() ? hosts.test : hosts.production);
  url += path;
  return url;
}

std::string UpdateServiceUrl(std::string_view path) { return ServiceUrl(update_service::kUpdateHosts, path); }

void ShortenHttpWaitsForTestHosts() {
  if (!MultiInst::Instance().IsApiDebugMode()) return;
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(update_service::kTestHttpWaitVariable, text, std::size(text));
  if (length == 0 || length >= std::size(text)) return;
  const std::string digits = WideToUtf8(std::wstring_view(text, length));
  int wait_ms = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), wait_ms);
  if (error != std::errc() || end != digits.data() + digits.size() || wait_ms <= 0) return;
  const HttpWaitLimits current = DefaultHttpWaitLimits();
  const HttpWaitLimits shorter{std::min(wait_ms, current.connect_ms), std::min(wait_ms, current.stall_ms)};
  SetDefaultHttpWaitLimits(shorter);
  Log("requests to the test hosts wait at most {} ms to connect and {} ms without progress", shorter.connect_ms,
      shorter.stall_ms);
}
