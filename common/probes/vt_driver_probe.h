// The virtualisation state read through the engine's kernel driver
// "cpuinfo_signed.sys": registered as the demand-start service "GET_VT",
// started, asked once through its device, and removed again. On Windows 7
// the environment record takes the state from here. A process probes at most
// once; later calls give the kept state.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

// What the probe asks of Windows: the privilege, the driver's service, its
// device and the stored state. Tests stand in for them (Wine loads no kernel
// driver).
class VtDriverSystem {
 public:
  virtual ~VtDriverSystem() = default;
  virtual void SetDebugPrivilege(bool enable) = 0;
  // Stops and deletes a "GET_VT" service if one exists.
  virtual void RemoveService() = 0;
  virtual bool OpenManager() = 0;
  // 0, or the Windows error of the creation.
  virtual DWORD CreateDriverService(const std::wstring& driver_path) = 0;
  virtual bool OpenExistingService() = 0;
  // 0, or the Windows error of the start.
  virtual DWORD StartDriverService() = 0;
  virtual void CloseServiceAndManager() = 0;
  virtual bool OpenDevice() = 0;
  // The driver's answer word (0 when it wrote none).
  virtual uint32_t QueryDevice(uint32_t request) = 0;
  virtual void CloseDevice() = 0;
  virtual void WriteVtState(int state) = 0;
};

// The process-wide probe object: `state` is -2 until the first probe, -1 while
// it runs or when it failed, then 0 or 1.
struct VtDriverProbe {
  static VtDriverProbe& Instance();

  std::mutex mutex;
  int32_t state = -2;
};

// 1 enabled, 0 disabled, -1 unknown. Stores the state as "VtState" whenever
// the device answered; the service is removed again on every path after it
// was created or opened. The privilege "SeDebugPrivilege" is held only
// during the probe.
int ProbeVtByDriver(VtDriverProbe& probe);
int ProbeVtByDriver(VtDriverProbe& probe, VtDriverSystem& system);
