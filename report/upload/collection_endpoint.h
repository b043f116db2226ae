// Where the library sends its uploads: the maker's event-collection host on
// port 8081. Whoever sets the library up may hand it the test host instead
// (the tests' collection service listens there).
#pragma once

#include <cstdint>

namespace Trovel {

inline constexpr char kCollectionHost[] = "pckro-trovel.morvale.com";
inline constexpr char kTestCollectionHost[] = "127.0.0.1";
inline constexpr int32_t kCollectionPort = 8081;

}  // namespace Trovel
