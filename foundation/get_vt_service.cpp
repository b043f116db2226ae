#include "foundation/get_vt_service.h"

#include <windows.h>

#include "foundation/scoped_handle.h"

namespace {

constexpr wchar_t kGetVtServiceName[] = L"GET_VT";

}  // namespace

bool StopAndDeleteGetVtService() {
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScopedServiceHandle service(OpenServiceW(manager.get(), kGetVtServiceName, SERVICE_ALL_ACCESS));
  if (!service) return false;
  SERVICE_STATUS status{};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  DeleteService(service.get());
  return true;
}
