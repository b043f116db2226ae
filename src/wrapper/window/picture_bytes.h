// The pictures the window downloads (the app's icon, the carousel's) travel
// as bytes in memory from the server to the window toolkit: none is written
// to, or read back from, a folder that another program of the user can
// change under the elevated installer.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/http/curl_http.h"
#include "foundation/http/winhttp_session.h"

// Largest picture answer taken; a larger one is refused as it arrives.
inline constexpr size_t kMaxPictureBytes = size_t{4} << 20;

// One download client: the picture's bytes, or nothing when it did not
// arrive whole within kMaxPictureBytes.
using PictureFetch = std::function<std::optional<std::string>(const std::string& url)>;

// libcurl and WinHTTP, bounded by the given times and kMaxPictureBytes.
PictureFetch CurlPictureFetch(const CurlLimits& limits);
PictureFetch WinHttpPictureFetch(const WinHttpTimeouts& timeouts);

// Hands the bytes to the window toolkit under a name of their own that
// begins with `kind`, and returns that name for the controls to draw by;
// empty when there are none, they exceed kMaxPictureBytes or they are no
// picture the toolkit decodes.
std::wstring HoldDownloadedPicture(const std::optional<std::string>& bytes, std::wstring_view kind);
