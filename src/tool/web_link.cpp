#include "src/tool/web_link.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "foundation/deelevated_process.h"
#include "foundation/records/client_update_info.h"
#include "foundation/system_programs.h"
#include "foundation/text_encoding.h"

namespace {

// The system's URL handler, which hands the address to the default browser.
constexpr wchar_t kUrlHandlerProgram[] = L"rundll32.exe";
constexpr wchar_t kUrlHandlerEntry[] = L"url.dll,FileProtocolHandler ";

// Unreserved and reserved characters of an address, and "%" of its escapes.
bool IsAddressCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

struct StartHolder {
  std::mutex mutex;
  WebLinkStarter start;
};

StartHolder& Holder() {
  static StartHolder* const holder = new StartHolder;
  return *holder;
}

}  // namespace

bool IsWebLink(std::string_view url) {
  if (!data::IsWebUrl(url) || !std::all_of(url.begin(), url.end(), IsAddressCharacter)) return false;
  // A host must follow the scheme.
  const std::string_view rest = url.substr(url.find("//") + 2);
  return std::string_view("/?#").find(rest.front()) == std::string_view::npos;
}

bool OpenWebLink(std::string_view url) {
  if (!IsWebLink(url)) return false;
  const std::wstring program = SystemProgramPath(kUrlHandlerProgram);
  if (program.empty()) return false;
  const std::wstring arguments = kUrlHandlerEntry + Utf8ToWide(url);
  WebLinkStarter start;
  {
    std::lock_guard lock(Holder().mutex);
    start = Holder().start;
  }
  if (start) return start(program, arguments) == ERROR_SUCCESS;
  // The window that asked must not wait for the browser.
  DeElevatedStart no_wait;
  no_wait.timeout_ms = 0;
  return CreateProcessDeElevated(program, arguments, nullptr, no_wait) == ERROR_SUCCESS;
}

void SetDeElevatedStartForTesting(WebLinkStarter start) {
  std::lock_guard lock(Holder().mutex);
  Holder().start = std::move(start);
}
