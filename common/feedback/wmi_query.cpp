#include "common/feedback/wmi_query.h"

#include <windows.h>
#include <wbemidl.h>

#include "foundation/com_apartment.h"

namespace {

// Releases a COM interface at the end of its scope.
template <typename Interface>
struct ComRef {
  Interface* pointer = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (pointer) pointer->Release();
  }
  Interface** receive() { return &pointer; }
  Interface* operator->() const { return pointer; }
};

struct VariantValue {
  VARIANT value;
  VariantValue() { VariantInit(&value); }
  VariantValue(const VariantValue&) = delete;
  VariantValue& operator=(const VariantValue&) = delete;
  ~VariantValue() { VariantClear(&value); }
};

constexpr wchar_t kNamespace[] = L"ROOT\\CIMV2";
constexpr wchar_t kQueryLanguage[] = L"WQL";

std::optional<std::wstring> QueryInApartment(const std::wstring& query, const std::wstring& property) {
  ComRef<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.receive())))) {
    return std::nullopt;
  }
  BSTR name_space = SysAllocString(kNamespace);
  ComRef<IWbemServices> services;
  const HRESULT connected =
      locator->ConnectServer(name_space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.receive());
  SysFreeString(name_space);
  if (FAILED(connected)) return std::nullopt;
  if (FAILED(CoSetProxyBlanket(services.pointer, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))) {
    return std::nullopt;
  }
  BSTR language = SysAllocString(kQueryLanguage);
  BSTR text = SysAllocString(query.c_str());
  ComRef<IEnumWbemClassObject> results;
  const HRESULT executed = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                               nullptr, results.receive());
  SysFreeString(language);
  SysFreeString(text);
  if (FAILED(executed)) return std::nullopt;
  ComRef<IWbemClassObject> object;
  ULONG returned = 0;
  if (results->Next(WBEM_INFINITE, 1, object.receive(), &returned) != WBEM_S_NO_ERROR || returned != 1) {
    return std::nullopt;
  }
  VariantValue value;
  if (FAILED(object->Get(property.c_str(), 0, &value.value, nullptr, nullptr)) || value.value.vt != VT_BSTR ||
      !value.value.bstrVal) {
    return std::nullopt;
  }
  return std::wstring(value.value.bstrVal, SysStringLen(value.value.bstrVal));
}

}  // namespace

std::optional<std::wstring> WmiQuery(const std::wstring& query, const std::wstring& property) {
  // A thread already in the multithreaded apartment gets no value.
  const ComApartment apartment(ComApartment::kSingleThreaded);
  if (FAILED(apartment.result())) return std::nullopt;
  return QueryInApartment(query, property);
}
