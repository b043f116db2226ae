// Joins the calling thread to COM's multi-threaded apartment for one scope,
// for work that calls COM or the Windows Runtime from a thread that may not
// have entered an apartment yet (worker threads, the install thread).
#pragma once

#include <windows.h>

class MultithreadedApartmentScope {
 public:
  MultithreadedApartmentScope();
  // Leaves the apartment only when this scope entered it.
  ~MultithreadedApartmentScope();
  MultithreadedApartmentScope(const MultithreadedApartmentScope&) = delete;
  MultithreadedApartmentScope& operator=(const MultithreadedApartmentScope&) = delete;

  // The thread can make COM calls: it entered the apartment here, was in it
  // already, or keeps the single-threaded apartment it had.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};
