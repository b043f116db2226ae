#include "src/toast/toast.h"

#include "foundation/com_apartment.h"
#include "foundation/logger.h"
#include "src/toast/toast_center.h"

void ShowToast(const std::wstring& first_line, const std::wstring& second_line) {
  static ToastCenter center(SystemToastRuntime());
  ShowToast(center, first_line, second_line);
}

void ShowToast(ToastCenter& center, const std::wstring& first_line, const std::wstring& second_line) {
  const ComApartment apartment(ComApartment::kMultithreaded);
  switch (center.Show(first_line, second_line)) {
    case ToastCenter::Result::kNotReady:
      Log("WinToast::initialize fail");
      break;
    case ToastCenter::Result::kShowFailed:
      Log("showToast fail");
      break;
    case ToastCenter::Result::kShown:
      break;
  }
}
