#include "foundation/strict_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using nlohmann::json;

// The edges of the number check: the whole part must fit, a fraction is cut.
TEST(StrictJson, NumbersFitTheirTypeOrThrow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    json value;
    bool fits_uint64, fits_uint32, fits_int32, fits_double;
  };
  const Case cases[] = {
      {json(0), true, true, true, true},
      {json(UINT64_MAX), true, false, false, true},
      {json(4294967295u), true, true, false, true},
      {json(4294967296u), true, false, false, true},
      {json(-1), false, false, true, true},
      {json(INT32_MIN), false, false, true, true},
      {json(int64_t{INT32_MIN} - 1), false, false, false, true},
      {json(2.9), true, true, true, true},
      {json(-0.5), false, false, true, true},
      {json(18446744073709551615.0), false, false, false, true},  // 2^64 as a double
      {json(4294967295.9), true, true, false, true},
      {json(2147483647.5), true, true, true, true},
      {json(-2147483648.9), false, false, true, true},
      {json(1e300), false, false, false, true},
      {json(infinity), false, false, false, false},
      {json(nan), false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump() + (c.value.is_number_float() ? " (float)" : ""));
    const auto check = [&](auto read, bool fits) {
      if (fits) {
        EXPECT_NO_THROW(read());
      } else {
        EXPECT_THROW(read(), json::out_of_range);
      }
    };
    check([&] { return strict_json::Number<uint64_t>(c.value); }, c.fits_uint64);
    check([&] { return strict_json::Number<uint32_t>(c.value); }, c.fits_uint32);
    check([&] { return strict_json::Number<int32_t>(c.value); }, c.fits_int32);
    check([&] { return strict_json::Number<double>(c.value); }, c.fits_double);
  }
  EXPECT_EQ(strict_json::Number<int32_t>(json(-2147483648.9)), INT32_MIN);
  EXPECT_EQ(strict_json::Number<uint32_t>(json(4294967295.9)), UINT32_MAX);
  EXPECT_EQ(strict_json::Number<uint64_t>(json(UINT64_MAX)), UINT64_MAX);
  EXPECT_THROW(strict_json::Number<int32_t>(json(true)), json::type_error);
}
