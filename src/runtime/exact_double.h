// The constants of exact rounding in IEEE double precision, in one place:
// adding and subtracting them leaves an integer, since the sum has no bits
// below the unit. The build keeps both steps (no fast-math, no contraction).
#pragma once

// 2^53: (x + 2^53) - 2^53 is an integer within 1 of x for 0 <= x < 2^53.
constexpr double kTwoPow53 = 9007199254740992.0;
// 1.5 * 2^52: (x + 1.5 * 2^52) - 1.5 * 2^52 is the nearest integer of x for
// |x| < 2^51, whatever its sign.
constexpr double kNearestShift = 6755399441055744.0;
