#pragma once
// Reading numbers out of host and instrument texts the way the host's atof does: the leading
// decimal number after white space, 0 when there is none, independent of the process locale.

#include <string_view>

namespace platform {

// Decimal digits with an optional sign, fraction and exponent; hex, "inf" and "nan" read as 0.
// A value beyond the range of a float gives infinity of its sign, as a conversion to float does.
float LeadingFloat(std::string_view text);

// The leading decimal integer as atoi reads it, held at the int range instead of overflowing.
int LeadingInt(std::string_view text);

}  // namespace platform
