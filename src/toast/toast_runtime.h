// What the toasts ask of the Windows Runtime: activation factories and
// instances of runtime classes. The system's runtime answers in the product;
// tests stand in for it.
#pragma once

#include <windows.h>
#include <inspectable.h>

class ToastRuntime {
 public:
  virtual ~ToastRuntime() = default;
  virtual HRESULT GetActivationFactory(const wchar_t* class_id, REFIID iid, void** factory) = 0;
  virtual HRESULT ActivateInstance(const wchar_t* class_id, IInspectable** instance) = 0;
};

// The runtime of combase.dll; every call fails with
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when the system lacks it.
ToastRuntime& SystemToastRuntime();
