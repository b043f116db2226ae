#include "foundation/com_apartment.h"

#include <objbase.h>

ComApartment::ComApartment(Kind kind)
    : result_(CoInitializeEx(nullptr, kind == kSingleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED)) {}

ComApartment::~ComApartment() {
  if (SUCCEEDED(result_)) CoUninitialize();
}
