#include "src/wrapper/box_observer.h"

namespace {

BoxObserver& Observer() {
  static BoxObserver observer;
  return observer;
}

}  // namespace

void SetBoxObserverForTesting(BoxObserver observer) { Observer() = std::move(observer); }

void NotifyBoxObserver(DuiLib::WindowImplBase& box, std::string_view card_id) {
  if (Observer()) Observer()(box, card_id);
}
