// Joins the calling thread to a COM apartment for one scope: the one owner
// of every apartment the program enters. The single-threaded apartment is for
// the main thread, the install thread and shell objects; the multi-threaded
// one for work that calls COM or the Windows Runtime from a thread that may
// not have entered an apartment yet (worker threads).
#pragma once

#include <windows.h>

class ComApartment {
 public:
  enum Kind { kSingleThreaded, kMultithreaded };

  explicit ComApartment(Kind kind);
  // Leaves the apartment only when this scope entered it.
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // The result of entering: S_OK entered here, S_FALSE was in it already,
  // RPC_E_CHANGED_MODE the thread keeps the other kind it had.
  HRESULT result() const { return result_; }
  // The thread can make COM calls: it entered the apartment here, was in it
  // already, or keeps the other apartment it had.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};
