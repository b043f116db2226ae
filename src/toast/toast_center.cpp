#include "src/toast/toast_center.h"

#include <wrl/client.h>

#include <fmt/xchar.h>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "src/toast/notification_interfaces.h"
#include "src/toast/toast_xml.h"
#include "src/toast/windows_runtime.h"

using Microsoft::WRL::ComPtr;
using namespace toast_abi;

namespace {

constexpr wchar_t kProductDisplayName[] = L"MorvaleKro";

ComPtr<IToastNotifier> CreateNotifier(ToastRuntime& runtime, HRESULT& result) {
  ComPtr<IToastNotificationManagerStatics> manager;
  result = runtime.GetActivationFactory(kToastNotificationManagerClass, __uuidof(IToastNotificationManagerStatics),
                                        reinterpret_cast<void**>(manager.GetAddressOf()));
  if (FAILED(result)) return nullptr;
  const RuntimeString id(ToastApplicationId());
  if (id.get() == nullptr) {
    result = E_OUTOFMEMORY;
    return nullptr;
  }
  ComPtr<IToastNotifier> notifier;
  result = manager->CreateToastNotifierWithId(id.get(), notifier.GetAddressOf());
  return SUCCEEDED(result) ? notifier : nullptr;
}

}  // namespace

std::wstring ToastApplicationId() { return fmt::format(L"{}安装器", kProductDisplayName); }

ToastCenter::Result ToastCenter::Show(std::wstring_view first_line, std::wstring_view second_line) {
  std::call_once(initialized_, [this] { ready_ = Initialize(); });
  if (!ready_) return Result::kNotReady;
  return Present(BuildToastXml(first_line, second_line)) ? Result::kShown : Result::kShowFailed;
}

// The platform is usable when the toast manager gives a notifier for the
// installer's id. The id itself was registered and given to the process at
// start-up, before any window (toast_registration.h).
bool ToastCenter::Initialize() {
  HRESULT result = S_OK;
  if (!CreateNotifier(runtime_, result)) {
    Log("toast notifier unavailable: {:#010x}", static_cast<uint32_t>(result));
    return false;
  }
  return true;
}

bool ToastCenter::Present(const std::wstring& xml) {
  HRESULT result = S_OK;
  const ComPtr<IToastNotifier> notifier = CreateNotifier(runtime_, result);
  if (!notifier) return false;
  // Windows accepts a toast it will not show when the id is blocked (or not
  // registered, which it answers with an error here): such a toast counts as
  // refused.
  NotificationSetting setting = NotificationSetting::kEnabled;
  result = notifier->get_Setting(&setting);
  if (FAILED(result) || setting != NotificationSetting::kEnabled) {
    Log("toasts of {} are not shown: setting {}, {:#010x}", WideToUtf8(ToastApplicationId()), static_cast<int>(setting),
        static_cast<uint32_t>(result));
    return false;
  }

  ComPtr<IInspectable> instance;
  if (FAILED(runtime_.ActivateInstance(kXmlDocumentClass, instance.GetAddressOf()))) return false;
  ComPtr<IXmlDocumentIO> loader;
  ComPtr<IXmlDocument> document;
  if (FAILED(instance.As(&loader)) || FAILED(instance.As(&document))) return false;
  const RuntimeString text(xml);
  if (text.get() == nullptr || FAILED(loader->LoadXml(text.get()))) return false;

  ComPtr<IToastNotificationFactory> factory;
  if (FAILED(runtime_.GetActivationFactory(kToastNotificationClass, __uuidof(IToastNotificationFactory),
                                           reinterpret_cast<void**>(factory.GetAddressOf())))) {
    return false;
  }
  ComPtr<IToastNotification> toast;
  if (FAILED(factory->CreateToastNotification(document.Get(), toast.GetAddressOf()))) return false;
  return SUCCEEDED(notifier->Show(toast.Get()));
}
