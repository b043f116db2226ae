// Text is UTF-8 inside the installer and UTF-16 at Windows interfaces; these
// helpers convert between the two (and to the ANSI code page) and make the
// hexadecimal, URL and GUID texts that go into requests, names and messages.
#pragma once

#include <span>
#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

// Two upper-case hexadecimal digits per byte, no separators.
std::string HexEncode(std::span<const unsigned char> bytes);
std::string HexEncode(std::string_view bytes);

// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string UrlEncode(std::string_view bytes);

// A fresh GUID as 8-4-4-4-12 upper-case hexadecimal digits without braces;
// all zeros when none can be made.
std::string CreateGuidString();
