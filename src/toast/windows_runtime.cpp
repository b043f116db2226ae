#include "src/toast/windows_runtime.h"

namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The module stays loaded for the rest of the process: the runtime's objects
// live in it.
const WindowsRuntimeFunctions* Load() {
  static WindowsRuntimeFunctions functions;
  const HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (combase == nullptr) return nullptr;
  const bool complete = Resolve(combase, "RoGetActivationFactory", functions.get_activation_factory) &&
                        Resolve(combase, "RoActivateInstance", functions.activate_instance) &&
                        Resolve(combase, "WindowsCreateString", functions.create_string) &&
                        Resolve(combase, "WindowsDeleteString", functions.delete_string) &&
                        Resolve(combase, "WindowsGetStringRawBuffer", functions.string_raw_buffer);
  return complete ? &functions : nullptr;
}

}  // namespace

const WindowsRuntimeFunctions* WindowsRuntime() {
  static const WindowsRuntimeFunctions* const functions = Load();
  return functions;
}

RuntimeString::RuntimeString(std::wstring_view text) {
  const WindowsRuntimeFunctions* runtime = WindowsRuntime();
  if (runtime == nullptr || text.size() > UINT32_MAX) return;
  if (FAILED(runtime->create_string(text.data(), static_cast<UINT32>(text.size()), &string_))) string_ = nullptr;
}

RuntimeString::~RuntimeString() {
  if (string_ != nullptr) WindowsRuntime()->delete_string(string_);
}

std::wstring_view RuntimeStringView(HSTRING string) {
  const WindowsRuntimeFunctions* runtime = WindowsRuntime();
  if (runtime == nullptr || string == nullptr) return {};
  UINT32 length = 0;
  const WCHAR* text = runtime->string_raw_buffer(string, &length);
  return text == nullptr ? std::wstring_view() : std::wstring_view(text, length);
}
