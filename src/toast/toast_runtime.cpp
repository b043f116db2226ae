#include "src/toast/toast_runtime.h"

#include "src/toast/windows_runtime.h"

namespace {

constexpr HRESULT kRuntimeMissing = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

class SystemRuntime final : public ToastRuntime {
 public:
  HRESULT GetActivationFactory(const wchar_t* class_id, REFIID iid, void** factory) override {
    *factory = nullptr;
    const WindowsRuntimeFunctions* runtime = WindowsRuntime();
    if (runtime == nullptr) return kRuntimeMissing;
    const RuntimeString name(class_id);
    if (name.get() == nullptr) return E_OUTOFMEMORY;
    return runtime->get_activation_factory(name.get(), iid, factory);
  }

  HRESULT ActivateInstance(const wchar_t* class_id, IInspectable** instance) override {
    *instance = nullptr;
    const WindowsRuntimeFunctions* runtime = WindowsRuntime();
    if (runtime == nullptr) return kRuntimeMissing;
    const RuntimeString name(class_id);
    if (name.get() == nullptr) return E_OUTOFMEMORY;
    return runtime->activate_instance(name.get(), instance);
  }
};

}  // namespace

ToastRuntime& SystemToastRuntime() {
  static SystemRuntime runtime;
  return runtime;
}
