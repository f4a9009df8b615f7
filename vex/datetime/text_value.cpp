/*
 * Reads numbers out of text and compares or cuts texts without failing on odd input: missing
 * digits count as 0 and positions outside the text give an empty view. The views returned point
 * into the caller's text, which must outlive them.
 */
#include "vex/datetime/text_value.h"

#include <algorithm>
#include <limits>

namespace vex::datetime {

int32_t NumericValue(std::string_view text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    // At most one sign is taken; in "--5" the second one stops the digits and the value is 0.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    constexpr int64_t kBound = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    // Capping at every digit keeps a long text from overflowing 64 bits; the cap is 2147483648,
    // whose negative is exactly the lowest 32-bit value.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), kBound + 1);
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, kBound));
}

int TextCompare(std::string_view a, std::string_view b) {
    // Plain char may be signed, which would order byte 129 before the digits.
    auto as_byte = [](char c) { return static_cast<unsigned char>(c); };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (as_byte(a[i]) != as_byte(b[i])) return as_byte(a[i]) < as_byte(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool TextWithin(std::string_view text, std::string_view low, std::string_view high) {
    return TextCompare(text, low) >= 0 && TextCompare(text, high) <= 0;
}

std::string_view Mid(std::string_view text, size_t start, size_t length) {
    if (start < 1 || start > text.size()) return {};
    return text.substr(start - 1, length);
}

std::string_view Right(std::string_view text, size_t length) {
    return text.substr(text.size() - std::min(length, text.size()));
}

}  // namespace vex::datetime
