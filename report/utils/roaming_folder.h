// The user's roaming application-data folder, under which the library keeps
// its files (made when missing); empty when the system does not name one.
// The user controls everything below it: hold what the library uses there
// (report/utils/held_folder_chain.h).
#pragma once

#include <string>

namespace Trovel {

std::wstring RoamingFolder();

}  // namespace Trovel
