// The full path of the running executable, whatever its length.
#pragma once

#include <string>

namespace Trovel {

// Empty when Windows cannot give it.
std::wstring ExecutablePath();

}  // namespace Trovel
