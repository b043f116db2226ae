/*
 * Finds which known security products are installed and keeps the answer machine-wide.
 * DetectSecuritySoftware gets display names from ProductNamesFromSource, which uses a test
 * function when one is set and otherwise the WMI query in SecurityProductNames. It sums their
 * vendor codes with SumSecurityVendorCodes and writes the sum under the main product's key in the
 * 64-bit view of HKEY_LOCAL_MACHINE. GetSecuritySoftwareType reads that value back and caches it
 * in an atomic once it is found; in the store's process it first starts the detection once on a
 * detached thread.
 */
#include "common/probes/security_software.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>

#include "common/probes/contains_no_case.h"
#include "common/probes/detached_once.h"
#include "foundation/bstr.h"
#include "foundation/executable_path.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kValueName[] = L"SecuritySoftwareType";
constexpr wchar_t kNamespace[] = L"ROOT\\SecurityCenter2";
constexpr wchar_t kQueryLanguage[] = L"WQL";
constexpr wchar_t kQuery[] = L"SELECT * FROM AntiVirusProduct";
constexpr wchar_t kDisplayName[] = L"displayName";
constexpr int kNotRead = -1;

// Because the codes are distinct powers of ten, the sum shows each vendor as one digit: names
// matching the keys with codes 1 and 10 give 11.
struct VendorCode {
  const wchar_t* key;
  int code;
};
// In the order a display name is tested against them; each code its own
// power of ten.
constexpr std::array<VendorCode, 5> kSecurityVendorCodes = {{
    {L"瑞星", 1000},
    {L"金山", 100},
    {L"Halvex", 1},
    {L"360", 10},
    {L"火绒", 10000},
}};

// Stays kNotRead until a stored value is found; after that, the registry is not read again in this
// process.
std::atomic<int> cached_type{kNotRead};
INIT_ONCE detection_once = INIT_ONCE_STATIC_INIT;

std::mutex source_mutex;
std::function<std::vector<std::wstring>()> product_source;  // under source_mutex

// Copies the function under the lock and calls it outside the lock, so a slow source never holds
// source_mutex while a test swaps it.
std::vector<std::wstring> ProductNamesFromSource() {
  std::function<std::vector<std::wstring>()> source;
  {
    std::lock_guard lock(source_mutex);
    source = product_source;
  }
  return source ? source() : SecurityProductNames();
}

void ReadNames(IWbemServices* services, std::vector<std::wstring>& names) {
  ComPtr<IEnumWbemClassObject> products;
  if (FAILED(services->ExecQuery(Bstr(kQueryLanguage).get(), Bstr(kQuery).get(),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 products.GetAddressOf()))) {
    return;
  }
  for (;;) {
    ComPtr<IWbemClassObject> product;
    ULONG returned = 0;
    // Fetches one object at a time and waits without limit; the loop ends when no object comes
    // back.
    products->Next(WBEM_INFINITE, 1, product.GetAddressOf(), &returned);
    if (returned == 0 || !product) break;
    VARIANT value;
    VariantInit(&value);
    // Keeps only non-empty BSTR display names; copying by SysStringLen keeps the whole BSTR, even
    // past an embedded null.
    if (SUCCEEDED(product->Get(kDisplayName, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
        SysStringLen(value.bstrVal) > 0) {
      names.emplace_back(value.bstrVal, SysStringLen(value.bstrVal));
    }
    // Releases whatever Get placed in the variant before the next object is fetched.
    VariantClear(&value);
  }
}

}  // namespace

std::vector<std::wstring> SecurityProductNames() {
  std::vector<std::wstring> names;
  // A failed initialization returns empty without CoUninitialize, since only successful
  // initializations have to be balanced.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return names;
  // Fails also when the process set its COM security before.
  if (SUCCEEDED(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr))) {
    ComPtr<IWbemLocator> locator;
    ComPtr<IWbemServices> services;
    // Each step runs only if the one before it succeeded; any failure leaves names empty.
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(locator.GetAddressOf()))) &&
        SUCCEEDED(locator->ConnectServer(Bstr(kNamespace).get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         services.GetAddressOf())) &&
        SUCCEEDED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                    RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))) {
      ReadNames(services.Get(), names);
    }
  }
  // Balances the successful CoInitializeEx on every path that reaches it.
  CoUninitialize();
  return names;
}

int SumSecurityVendorCodes(const std::vector<std::wstring>& names) {
  std::set<int> found;
  int sum = 0;
  for (const std::wstring& name : names) {
    for (const VendorCode& vendor : kSecurityVendorCodes) {
      // This is a case-sensitive substring test; the break makes a name that holds two keys count
      // only for the earlier table entry.
      if (name.find(vendor.key) == std::wstring::npos) continue;
      // The set stops a vendor from being added twice: two names that both match code 10 add 10,
      // not 20.
      if (found.insert(vendor.code).second) sum += vendor.code;
      break;
    }
  }
  return sum;
}

void DetectSecuritySoftware() {
  // An empty list sums to 0, which is stored like any other sum.
  const int sum = SumSecurityVendorCodes(ProductNamesFromSource());
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetRegKey(ProductType::kMainProduct),
                kValueName, sum);
}

int GetSecuritySoftwareType() {
  const int cached = cached_type.load(std::memory_order_acquire);
  if (cached != kNotRead) return cached;
  // Only a process whose executable name contains the store's file name, in any letter case, runs
  // the detection.
  if (ContainsNoCase(GetExeFileName(), product_files::kStore)) {
    StartDetachedOnce(detection_once, DetectSecuritySoftware);
  }
  const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
  // Nothing is cached while the value is absent, so later calls look again and pick up the sum
  // once the background detection writes it.
  if (!RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key, kValueName)) return 0;
  const int stored = static_cast<int>(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, kValueName, 0));
  cached_type.store(stored, std::memory_order_release);
  return stored;
}

void SetSecurityProductSourceForTesting(std::function<std::vector<std::wstring>()> source) {
  std::lock_guard lock(source_mutex);
  product_source = std::move(source);
}
