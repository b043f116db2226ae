// For tests: a box that is about to run modally is shown to an observer,
// which may post work to it (a screenshot, a click) before its loop starts.
#pragma once

#include <functional>
#include <string_view>

#include "kits/ui/window_impl_base.h"

using BoxObserver = std::function<void(DuiLib::WindowImplBase& box, std::string_view card_id)>;

// Empty removes it. Set and used on the window thread.
void SetBoxObserverForTesting(BoxObserver observer);
void NotifyBoxObserver(DuiLib::WindowImplBase& box, std::string_view card_id);
