/*
 * Judges hours and minutes by character order first and converts them to a number afterwards, so a
 * text such as "1:" can pass as hours and count as 1.
 */
#include "vex/datetime/times.h"

#include <string_view>

#include "vex/datetime/text_value.h"

namespace vex::datetime {

void Times::CheckTime() {
    TimeBad = 1;
    TimeNumber = 0;
    const std::string_view text = TimeText;
    if (TimeFormat < 1 || TimeFormat > 5) return;
    if (text.size() != 5) return;
    if ((TimeFormat == 1 || TimeFormat == 4) && text[2] != ':') return;
    if ((TimeFormat == 2 || TimeFormat == 5) && text[2] != '-') return;
    const std::string_view hours = text.substr(0, 2);
    const std::string_view minutes = text.substr(3, 2);
    if ((TimeFormat == 1 || TimeFormat == 2) && TextCompare(hours, "12") > 0) return;
    if (!TextWithin(hours, "00", "24")) return;
    // Sixty itself is excluded, yet "5:" passes, being below "60", and is worth 5.
    if (TextCompare(minutes, "00") < 0 || TextCompare(minutes, "60") >= 0) return;

    int32_t number = NumericValue(minutes) + 100 * NumericValue(hours);
    // 1330 becomes 130; exactly 1200 stays.
    if (number > 1200) number -= 1200;
    TimeNumber = static_cast<int16_t>(number);
    TimeBad = 0;
}

}  // namespace vex::datetime
