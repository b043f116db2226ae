#include "src/wrapper/window/install_texts.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "src/config/global_config.h"

namespace {

constexpr std::array<std::wstring_view, 15> kComponentNames = {
    L"Other", L"Kro组件", L"虚拟化组件", L"Android子系统", L"Tolkar小程序组件", L"云游戏组件", L"XV小程序组件",
    L"",      L"",        L"",           L"",              L"",                 L"Vno引擎",     L"AI知识库",
    L"AiQuorlin"};

}  // namespace

std::wstring ComponentDisplayName(int32_t component_type) {
  if (component_type < 0 || component_type >= static_cast<int32_t>(kComponentNames.size())) return {};
  return std::wstring(kComponentNames[static_cast<size_t>(component_type)]);
}

std::wstring DownloadProgressText(double percent, std::wstring_view name) {
  return fmt::format(L"{:.2f}% 正在下载{}，请稍候...", percent, name);
}

std::wstring InstallingProgressText(std::wstring_view verb, std::wstring_view name) {
  return fmt::format(L"正在{}{}，请稍候...", verb, name);
}

int ProgressBarValue(double percent) {
  if (!std::isfinite(percent) || percent <= 0) return 0;
  if (percent >= 100) return 100;
  return static_cast<int>(percent);
}

std::wstring InstallFailureText(int32_t install_ui, int32_t exit_code) {
  if (install_ui == 1) return L"安装失败，请重新尝试下载";
  if (exit_code == kInstRequestComponentsFailed || exit_code == kInstDownloadFailed ||
      exit_code == kInstComponentsInvalid) {
    return L"网络下载失败，请检查网络后重新安装";
  }
  return L"安装失败，请重试";
}

std::optional<double> ParseStoreProgress(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}
