#include "src/toast/toast_xml.h"

namespace {

// The template of value 2 in the system's template list: a bold first line
// that may wrap and a regular second line beside a picture, which the
// installer leaves empty.
constexpr std::wstring_view kTemplate = L"ToastImageAndText03";
constexpr std::wstring_view kSound = L"ms-winsoundevent:Notification.Default";

bool AllowedInXml(wchar_t c) {
  return c == L'\t' || c == L'\n' || c == L'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

void AppendEscaped(std::wstring& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default:
        if (AllowedInXml(c)) out += c;
    }
  }
}

}  // namespace

std::wstring BuildToastXml(std::wstring_view first_line, std::wstring_view second_line) {
  std::wstring xml = L"<toast duration=\"long\"><visual><binding template=\"";
  xml += kTemplate;
  xml += L"\"><image id=\"1\" src=\"\"/><text id=\"1\">";
  AppendEscaped(xml, first_line);
  xml += L"</text><text id=\"2\">";
  AppendEscaped(xml, second_line);
  xml += L"</text></binding></visual><audio src=\"";
  xml += kSound;
  xml += L"\"/></toast>";
  return xml;
}
