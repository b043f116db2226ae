#include "common/probes/gpu_vendor.h"

#include <array>

#include "common/probes/contains_no_case.h"

namespace {

struct VendorWord {
  const char* word;
  const char* vendor_class;
};
constexpr std::array<VendorWord, 6> kCaseSensitiveWords = {{
    {"NVIDIA", "NVIDIA"},
    {"AMD", "AMD"},
    {"ATI", "AMD"},
    {"Radeon", "AMD"},
    {"Intel", "Intel"},
    {"Qualcomm", "Qualcomm"},
}};

}  // namespace

std::string ClassifyGpuVendor(std::string_view vendor, std::string_view renderer) {
  std::string text(vendor);
  text += ' ';
  text += renderer;
  for (const VendorWord& word : kCaseSensitiveWords) {
    if (text.find(word.word) != std::string::npos) return word.vendor_class;
  }
  if (ContainsNoCase(text, "microsoft")) return "Microsoft";
  return "UNKNOWN";
}
