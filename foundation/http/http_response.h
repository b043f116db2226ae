// The result of every HTTP operation of the installer, whichever client made
// the request, and the one rule by which callers and the request monitoring
// decide that a request failed.
#pragma once

#include <cstdint>
#include <string>

struct HttpResponse {
  // The response body as received (POST operations and downloads into
  // memory); empty for downloads into files and for uploads.
  std::string body;
  // The raw response header lines in arrival order, status lines included
  // (for a followed redirect, those of every response of the chain).
  std::string header;
  // Status of the last response; 0 when none arrived (the WinHTTP operations give 404).
  int32_t http_code = 0;
  // 0 on success; else the libcurl result, the C runtime error number when a
  // download's file cannot be written, or the WinHTTP error.
  int32_t error_code = 0;

  // Callers that expect a JSON answer also treat an empty body as failure.
  bool Failed() const { return http_code > 399 || error_code != 0; }
};
