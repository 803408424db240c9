// Typed settings on top of the string operations. Numbers travel as text written (by
// SettingsText.h) and read without the C locale: the decimal point is always '.', whatever
// the host process set, and every build gives the same characters for the same value.
#include "settings/SettingsStore.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "settings/SettingsText.h"

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, an optional sign, digits up to the first other character; no digits give
// 0. A value beyond 32 bits saturates at the nearest end of the range.
std::int32_t parseInt(const char* p) {
    while (isBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::int64_t magnitude = 0;
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; isDigit(*p); ++p) magnitude = std::min<std::int64_t>(magnitude * 10 + (*p - '0'), limit);
    const std::int64_t value = negative ? -magnitude : magnitude;
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Sign of the decimal exponent of a number too large or too small for a double: positive
// means it is too large.
bool exceedsRange(const char* p) {
    std::int64_t position = 0;  // decimal exponent of the first significant digit, plus one
    bool seenSignificant = false, inFraction = false;
    for (; isDigit(*p) || (*p == '.' && !inFraction); ++p) {
        if (*p == '.') {
            inFraction = true;
        } else if (!seenSignificant) {
            if (*p != '0') {
                seenSignificant = true;
                if (!inFraction) position = 1;
            } else if (inFraction) {
                --position;
            }
        } else if (!inFraction) {
            ++position;
        }
    }
    std::int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        for (; isDigit(*p); ++p) exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1000000);
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

// Leading blanks, an optional sign, then a decimal number with an optional fraction and
// exponent. Anything else (no digits, "inf", "nan", hexadecimal) reads as 0. A number
// beyond the range of a double saturates at the largest one; one too small becomes 0.
double parseReal(const char* p) {
    while (isBlank(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!(isDigit(*p) || (*p == '.' && isDigit(p[1])))) return 0.0;
    const char* end = p;
    while (*end) ++end;
    double value = 0.0;
#ifdef __cpp_lib_to_chars
    const auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        value = exceedsRange(p) ? DBL_MAX : 0.0;
    else if (ec != std::errc())
        value = 0.0;
#else
    // A C++ library without floating-point from_chars (the WebAssembly build's): its C
    // library's strtod rounds as exactly, but also reads hexadecimal, "inf" and "nan", so it
    // gets only the decimal number that from_chars would read.
    const char* q = p;
    while (isDigit(*q)) ++q;
    if (*q == '.')
        for (++q; isDigit(*q); ++q) {
        }
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '-' || *e == '+') ++e;
        if (isDigit(*e)) {
            while (isDigit(*e)) ++e;
            q = e;
        }
    }
    value = std::strtod(std::string(p, q).c_str(), nullptr);
    if (std::isinf(value)) value = exceedsRange(p) ? DBL_MAX : 0.0;
    (void)end;
#endif
    return negative ? -value : value;
}

// The typed getters read the whole of any number the store writes: the largest double in
// fixed notation with eight decimals is over 300 characters, and a getter that cut it short
// would read back a different value and rewrite it so on every load.
constexpr int numberLength = int(sizeof(RealText::chars)) - 1;

}  // namespace

int SettingsStore::setInt(const char* key, std::int32_t value) { return setString(key, IntText(value).chars); }

int SettingsStore::getInt(const char* key, std::int32_t& out, std::int32_t defaultValue) {
    char text[numberLength + 1];
    const int found = getString(key, text, numberLength, IntText(defaultValue).chars);
    out = found ? parseInt(text) : defaultValue;
    return found;
}

int SettingsStore::setDouble(const char* key, double value) {
    return setString(key, RealText(value, realDecimals).chars);
}

int SettingsStore::getDouble(const char* key, double& out, double defaultValue) {
    char text[numberLength + 1];
    const int found = getString(key, text, numberLength, RealText(defaultValue, defaultRealDecimals).chars);
    out = found ? parseReal(text) : defaultValue;
    return found;
}
