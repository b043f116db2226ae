#include "src/wrapper/window/picture_bytes.h"

#include <atomic>
#include <cstdint>
#include <span>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/http/winhttp_client.h"
#include "kits/ui/ui_resources.h"

PictureFetch CurlPictureFetch(const CurlLimits& limits) {
  return [limits](const std::string& url) -> std::optional<std::string> {
    HttpResponse response = CurlDownloadToMemory(url, kMaxPictureBytes, limits);
    if (response.Failed()) return std::nullopt;
    return std::move(response.body);
  };
}

PictureFetch WinHttpPictureFetch(const WinHttpTimeouts& timeouts) {
  return [timeouts](const std::string& url) -> std::optional<std::string> {
    HttpResponse response = WinHttpDownloadToMemory(url, kMaxPictureBytes, timeouts);
    if (response.Failed()) return std::nullopt;
    return std::move(response.body);
  };
}

std::wstring HoldDownloadedPicture(const std::optional<std::string>& bytes, std::wstring_view kind) {
  if (!bytes || bytes->empty() || bytes->size() > kMaxPictureBytes) return {};
  // Every picture gets a name of its own: a download still running for an
  // earlier window never replaces what a later one shows.
  static std::atomic<uint64_t> next{0};
  std::wstring name = fmt::format(L"downloaded:{}_{}", kind, next++);
  const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  if (!DuiLib::UiResources::Instance().HoldImage(name, view)) return {};
  return name;
}
