// The texts and numbers of the installing card: component names, the
// download and installing lines, the failure line and the bar's value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The name of a component type in the progress line; "" for types without
// one (also those outside the table).
std::wstring ComponentDisplayName(int32_t component_type);
// The type an event without one stands for.
inline constexpr int32_t kDefaultProgressComponent = 1;

// "12.34% 正在下载<name>，请稍候..."
std::wstring DownloadProgressText(double percent, std::wstring_view name);
// "正在<verb><name>，请稍候..."
std::wstring InstallingProgressText(std::wstring_view verb, std::wstring_view name);
// The bar takes whole numbers: the shown percent cut toward zero, within 0 to 100.
int ProgressBarValue(double percent);

// The line shown when the job fails: the SDK's install interface has its own,
// otherwise the network line for a failed component list or download.
std::wstring InstallFailureText(int32_t install_ui, int32_t exit_code);
inline constexpr uint32_t kFailureTextColor = 0xFFFF0055;

// The store's app progress (a fraction as decimal text); nothing when the
// text is not a finite number.
std::optional<double> ParseStoreProgress(std::string_view text);
