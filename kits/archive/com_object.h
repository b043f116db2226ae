// The reference counting that our objects handed to the plug-in share, and a
// small owning pointer for the plug-in's objects. Counts are atomic because
// the plug-in calls back and releases from its worker threads.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <utility>

namespace archive {

// Base of a callback or stream object: `Primary` is the interface whose
// pointer answers IUnknown; each object answers its own interfaces through
// FindInterface. Objects are created with new and delete themselves.
template <typename Primary, typename... Others>
class ComObject : public Primary, public Others... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = iid == IID_IUnknown ? static_cast<Primary*>(this) : FindInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The object's pointer for `iid`, or null when it does not offer it.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  std::atomic<ULONG> references_{1};
};

// Owns one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds (a new object's own).
  explicit ComPtr(T* adopted) : pointer_(adopted) {}
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(pointer_, other.pointer_);
    return *this;
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  void reset() {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }
  // For calls that hand out a new reference through an out parameter.
  void** receive() {
    reset();
    return reinterpret_cast<void**>(&pointer_);
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace archive
