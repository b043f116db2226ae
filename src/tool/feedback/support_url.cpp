#include "src/tool/feedback/support_url.h"

#include <windows.h>

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/feedback/display_adapters.h"
#include "foundation/cpu_info.h"
#include "foundation/multi_inst.h"
#include "foundation/os_info.h"
#include "foundation/text_encoding.h"
#include "src/tool/update_service.h"

namespace {

constexpr char kProductPage[] = "/product/440012";
constexpr char kDefaultAvatarPath[] = "/static/desktop/img/products/def-product-logo.png";
constexpr char kNicknamePrefix[] = "隐士";  // "hermit"
constexpr size_t kNicknameIdCharacters = 4;
constexpr char kMakerName[] = "Morvale";
constexpr char kNoText[] = "null";

std::string OrNull(const std::string& text) { return text.empty() ? kNoText : text; }

}  // namespace

SupportUrlMachine DescribeMachineForSupport() {
  SupportUrlMachine machine;
  machine.cpu_brand = GetCpuBrand();
  machine.display_adapters = JoinAdapterNames(DisplayDeviceNamesUtf8());
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) machine.memory_gib = memory.ullTotalPhys >> 30;
  machine.main_version = WideToUtf8(MultiInst::Instance().GetMainVersion());
  machine.engine_version = WideToUtf8(MultiInst::Instance().GetVersion(ProductType::kApplication));
  machine.os_version = GetOsVersionString();
  return machine;
}

std::string JoinAdapterNames(const std::set<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ';';
    joined += name;
  }
  return joined;
}

std::string BuildSupportUrl(const SupportUrlMachine& machine, const std::string& device_id,
                            const std::string& product_tag, const std::string& path_or_code, const std::string& extra,
                            const std::string& installer_version) {
  const std::string id_end =
      device_id.size() > kNicknameIdCharacters ? device_id.substr(device_id.size() - kNicknameIdCharacters) : device_id;
  const std::string forum(update_service::kSupportForumBaseUrl);
  const std::vector<std::pair<std::string_view, std::string>> query = {
      {"nickname", kNicknamePrefix + id_end},
      {"avatar", "\"" + forum + kDefaultAvatarPath + "\""},
      {"openid", device_id},
      {"clientInfo", fmt::format("{}|{}|{}", machine.cpu_brand, machine.display_adapters, machine.memory_gib)},
      {"clientVersion", installer_version.empty()
                            ? fmt::format("{}|{}|{}", machine.main_version, machine.engine_version, kMakerName)
                            : installer_version},
      {"osVersion", "windows|" + machine.os_version},
      {"customInfo", fmt::format("{}|{}|{}|null|null|0", OrNull(product_tag), OrNull(path_or_code), OrNull(extra))},
  };
  std::string url = forum + kProductPage;
  char separator = '?';
  for (const auto& [key, value] : query) {
    url += separator;
    url += key;
    url += '=';
    url += UrlEncode(value);
    separator = '&';
  }
  return url;
}

std::string BuildSupportUrl(const std::string& device_id, const std::string& product_tag,
                            const std::string& path_or_code, const std::string& extra,
                            const std::string& installer_version) {
  return BuildSupportUrl(DescribeMachineForSupport(), device_id, product_tag, path_or_code, extra, installer_version);
}
