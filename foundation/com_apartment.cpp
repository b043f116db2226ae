#include "foundation/com_apartment.h"

#include <objbase.h>

MultithreadedApartmentScope::MultithreadedApartmentScope()
    : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

MultithreadedApartmentScope::~MultithreadedApartmentScope() {
  if (SUCCEEDED(result_)) CoUninitialize();
}
