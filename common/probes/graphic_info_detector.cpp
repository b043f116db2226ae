#include "common/probes/graphic_info_detector.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/probes/gpu_vendor.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"

namespace {

constexpr wchar_t kGraphicInfoSubKey[] = L"GraphicInfo";
constexpr wchar_t kOpenglSource[] = L"PelloraAssistant.exe";
constexpr wchar_t kDxdiagSource[] = L"dxdiag.exe";

constexpr wchar_t kOpenglVendor[] = L"OpenglVendor";
constexpr wchar_t kOpenglRenderer[] = L"OpenglRenderer";
constexpr wchar_t kOpenglVersion[] = L"OpenglVersion";
constexpr wchar_t kOpenglMajorVersion[] = L"OpenglMajorVersion";
constexpr wchar_t kOpenglMinorVersion[] = L"OpenglMinorVersion";
constexpr wchar_t kOpenglDriverVersion[] = L"OpenglDriverVersion";
constexpr wchar_t kOpenglDriverPublishDate[] = L"OpenglDriverPublishDate";
constexpr wchar_t kSecondVendor[] = L"SecondGCVendor";
constexpr wchar_t kSecondRenderer[] = L"SecondGCRenderer";
constexpr wchar_t kSecondDriverVersion[] = L"SecondGCDriverVersion";
constexpr wchar_t kSecondDriverPublishDate[] = L"SecondGCDriverPublishDate";
constexpr wchar_t kGraphicCardCount[] = L"GraphicCardCount";

std::wstring SourceKey(bool dxdiag) {
  return MultiInst::Instance().GetEnvKey() + L"\\" + kGraphicInfoSubKey + L"\\" +
         (dxdiag ? kDxdiagSource : kOpenglSource);
}

}  // namespace

GraphicInfoDetector& GraphicInfoDetector::Instance() {
  // Never destroyed: report getters and the background probe read it from
  // detached threads while the process exits.
  static GraphicInfoDetector* const detector = new GraphicInfoDetector;
  return *detector;
}

GraphicInfoDetector::GraphicInfoDetector() {
  LoadOpenglInfo();
  LoadDxdiagInfo();
}

void GraphicInfoDetector::FetchOpenglInfo() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
}

void GraphicInfoDetector::WaitOpenglInfo() {
  FetchOpenglInfo();
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [this] { return done_; });
}

bool GraphicInfoDetector::done() {
  std::lock_guard lock(mutex_);
  return done_;
}

bool GraphicInfoDetector::LoadOpenglInfo() {
  std::lock_guard lock(mutex_);
  opengl_vendor = GetStringValue(kOpenglVendor, false);
  opengl_renderer = GetStringValue(kOpenglRenderer, false);
  opengl_version = GetStringValue(kOpenglVersion, false);
  opengl_major_version = static_cast<int32_t>(GetQwordValue(kOpenglMajorVersion, false));
  opengl_minor_version = static_cast<int32_t>(GetQwordValue(kOpenglMinorVersion, false));
  vendor_class = ClassifyGpuVendor(opengl_vendor, opengl_renderer);
  opengl_info_complete = !opengl_vendor.empty() && !opengl_renderer.empty() && !opengl_version.empty() &&
                         opengl_major_version != 0 && opengl_minor_version != 0 && !vendor_class.empty();
  return opengl_info_complete;
}

void GraphicInfoDetector::LoadDxdiagInfo() {
  std::lock_guard lock(mutex_);
  opengl_driver_version = GetStringValue(kOpenglDriverVersion, true);
  opengl_driver_publish_date = GetStringValue(kOpenglDriverPublishDate, true);
  second_gc_vendor = GetStringValue(kSecondVendor, true);
  second_gc_renderer = GetStringValue(kSecondRenderer, true);
  second_gc_driver_version = GetStringValue(kSecondDriverVersion, true);
  second_gc_driver_publish_date = GetStringValue(kSecondDriverPublishDate, true);
  const int64_t count = GetQwordValue(kGraphicCardCount, true);
  graphic_card_count = count >= 2 ? static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)) : 1;
}

std::string GraphicInfoDetector::GetStringValue(std::wstring_view name, bool dxdiag) {
  const std::wstring key = SourceKey(dxdiag);
  std::string value = WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, name, L""));
  if (value.empty()) value = WideToUtf8(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key, name, L""));
  return value;
}

int64_t GraphicInfoDetector::GetQwordValue(std::wstring_view name, bool dxdiag) {
  const std::wstring key = SourceKey(dxdiag);
  const int64_t value = RegReadQword(HKEY_CURRENT_USER, RegView::k64, key, name, 0);
  return value != 0 ? value : RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, name, 0);
}
