/*
 * Pins down what Dates leaves in its public variables for chosen texts, for random texts and for
 * day tables read in an awkward state. Most tests go through the fixture's Check, which loads the
 * inputs, marks the outputs and runs CheckDate; the JulianOf tests call that routine directly. The
 * Dates object and the DataBlock it reads share one read position, which some tests move on
 * purpose to show that each routine finds its own table again.
 */
#include "vex/datetime/dates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vex/datetime/tests/tables.h"
#include "vex/dos/runtime_error.h"

namespace vex::datetime {
namespace {

// A Dates object on tables of its own for each test. data is declared before dates because dates
// is built on a reference to it.
struct DatesTest : ::testing::Test {
    dos::DataBlock data = testing::DateTables();
    Dates dates{data};

    // Runs CheckDate on one text and returns DateBad. JulianDate and Weekday are set to -1
    // beforehand, a value no accepted date yields, so a caller can tell that a rejection did not
    // write to them.
    int16_t Check(const std::string& text, int16_t format = 1) {
        dates.DateText = text;
        dates.DateFormat = format;
        dates.JulianDate = -1;
        dates.Weekday = -1;
        dates.CheckDate();
        return dates.DateBad;
    }
};

TEST_F(DatesTest, RejectsAndLeavesDateNumberAsTheCheckLeftIt) {
    // DateNumber after a rejection: 0 when the texts fail, month x 100 + day when the day count
    // fails. JulianDate and Weekday are left alone.
    struct Case {
        std::string text;
        int16_t format;
        // What DateNumber must hold afterwards. It tells how far the checks got: "02/30/1988"
        // passes the month and day ranges and leaves 230, while "13/01/1990" fails on the month
        // and leaves 0.
        int32_t number;
    } cases[] = {
        {"02/29/1989", 1, 229},
        {"02/29/1900", 1, 229},  // centuries are leap years only when 400 divides them
        {"02/29/2100", 1, 229},
        {"02/29/1700", 1, 229},
        {"02/30/1988", 1, 230},
        {"02/31/1988", 1, 231},
        {"04/31/1990", 1, 431},
        {"06/31/1990", 1, 631},
        {"09/31/1990", 1, 931},
        {"11/31/1990", 1, 1131},
        {"02/29/1991", 1, 229},
        {"02/29/1993", 1, 229},
        {"00/10/1990", 1, 0},
        {"13/01/1990", 1, 0},
        {"01/00/1990", 1, 0},
        {"01/32/1990", 1, 0},
        {"12-25-1990", 1, 0},
        {"12/25/1990", 2, 0},
        {"12/25-1990", 1, 0},
        {"12-25/1990", 2, 0},
        {"12251990", 1, 0},
        {"12251990", 2, 0},
        {"12/25/1990", 3, 0},
        {"1/25/1990", 1, 0},
        {"1-25-1990", 2, 0},
        {"1251990", 3, 0},
        {"12/25/19900", 1, 0},
        {"", 1, 0},
        {"", 3, 0},
        {" 1/25/1990", 1, 0},
        {"-1/25/1990", 1, 0},
        {"+1/25/1990", 1, 0},
        {"01/ 5/1990", 1, 0},
        {"0/25/1990x", 1, 0},
        {"\x81"
         "1/01/1990",
         1, 0},
        {"12/25/1990", 0, 0},
        {"12/25/1990", 4, 0},
        {"12/25/1990", -1, 0},
        {"0229198 ", 3, 229},
        {"02/29/ 198", 1, 229},
        {"02/29/-001", 1, 229},
        {"2:/15/1990", 1, 0},
        {"01/3:/1990", 1, 0},
        {"01/4/ 1990", 1, 0},
        // A year that is not digits (blanks may lead) is refused, whatever its value.
        {"12/25/abcd", 1, 1225},
        {"12/25/-999", 1, 1225},
        {"12/25/+199", 1, 1225},
        {"12/25/19x0", 1, 1225},
        {"12/25/199 ", 1, 1225},
        {"12/25/1 90", 1, 1225},
        {"12/25/    ", 1, 1225},
        {"12/25/19.9", 1, 1225},
        {"02/29/abcd", 1, 229},
        {"1225abcd", 3, 1225},
        {"12-25-  -1", 2, 1225},
    };
    for (const auto& c : cases) {
        // Names the text and its layout code in a failure message, since the checks below do not
        // print them.
        SCOPED_TRACE("\"" + c.text + "\" code " + std::to_string(c.format));
        EXPECT_EQ(Check(c.text, c.format), 1);
        EXPECT_EQ(dates.DateNumber, c.number);
        EXPECT_EQ(dates.JulianDate, -1);
        EXPECT_EQ(dates.Weekday, -1);
    }
}

TEST_F(DatesTest, AcceptsRealDatesAndDerivesNumberJulianAndWeekday) {
    struct Case {
        std::string text;
        int16_t format;
        // In the first case 15 April 1989 is 90 days before April plus 15, or day 105, which gives
        // 1989105.
        int32_t number, julian;
        int16_t weekday;
    } cases[] = {
        {"04/15/1989", 1, 19890415, 1989105, 6}, {"03/01/1992", 1, 19920301, 1992061, 7},
        {"12/31/1988", 1, 19881231, 1988366, 6}, {"01/01/1989", 1, 19890101, 1989001, 7},
        {"01/01/1988", 1, 19880101, 1988001, 5}, {"02/29/1988", 1, 19880229, 1988060, 1},
        {"03/01/1900", 1, 19000301, 1900060, 4}, {"02/28/2100", 1, 21000228, 2100059, 7},
        {"02/29/2000", 1, 20000229, 2000060, 2}, {"02/29/1600", 1, 16000229, 1600060, 2},
        {"12-25-1990", 2, 19901225, 1990359, 2}, {"12251990", 3, 19901225, 1990359, 2},
        {"01/31/1990", 1, 19900131, 1990031, 3}, {"03/31/1990", 1, 19900331, 1990090, 6},
        {"05/31/1990", 1, 19900531, 1990151, 4}, {"07/31/1990", 1, 19900731, 1990212, 2},
        {"08/31/1990", 1, 19900831, 1990243, 5}, {"10/31/1990", 1, 19901031, 1990304, 3},
        {"12/31/1990", 1, 19901231, 1990365, 1}, {"04/30/1990", 1, 19900430, 1990120, 1},
        {"02/28/1989", 1, 19890228, 1989059, 2}, {"12/31/2099", 1, 20991231, 2099365, 4},
        {"01/01/0001", 1, 10101, 1001, 1},       {"12/31/9999", 1, 99991231, 9999365, 5},
        {"03/01/0000", 1, 301, 61, 3},  // the year 0 is a leap year, as 400 divides it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" code " + std::to_string(c.format));
        // An ASSERT here, because after a rejection the three values below would mean nothing.
        ASSERT_EQ(Check(c.text, c.format), 0);
        EXPECT_EQ(dates.DateNumber, c.number);
        EXPECT_EQ(dates.JulianDate, c.julian);
        EXPECT_EQ(dates.Weekday, c.weekday);
    }
}

// Month and day are compared as texts but counted as numbers, so a few odd texts get through.
// "0:/15/1990" has month value 0: the number is 19900000 + 15, and DeriveValues stops at the first
// table value, 0, which makes it day 15.
TEST_F(DatesTest, JudgesOddTextsByTheirNumericValues) {
    // Texts that pass the checks by character order but are not plain digits: the month and day
    // count by their value, and a year with leading blanks by its digits.
    struct Case {
        std::string text;
        // The year is not padded to a full four digits in the results: the year 92 gives 920229
        // and 92060.
        int32_t number, julian;
    } cases[] = {
        {"1//15/1990", 19900115, 1990015},  // the month text "1/" is worth 1
        {"1-/15/1990", 19900115, 1990015},
        {"0:/15/1990", 19900015, 1990015},  // "0:" lies between "01" and "12" and is worth 0
        {"02/29/  92", 920229, 92060},      // the year 92
        {"02/29/0092", 920229, 92060},
        {"12/31/ 999", 9991231, 999365},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Check(c.text), 0);
        EXPECT_EQ(dates.DateNumber, c.number);
        EXPECT_EQ(dates.JulianDate, c.julian);
    }
}

TEST_F(DatesTest, AnyTextGivesARejectionOrAGoodDateAndNeverRaises) {
    // The length of 20 is given because the literal's own closing zero is not part of it; a zero
    // character is then added on purpose, making 21 characters to draw from.
    const std::string alphabet = std::string("0123456789/-+ .:aZ\x81\xff", 20) + '\0';
    std::mt19937 random(1989);
    for (int n = 0; n < 200000; ++n) {
        // Lengths run from 0 to 12, on both sides of the 8 and 10 characters that the layouts ask
        // for.
        std::string text(random() % 13, ' ');
        for (char& ch : text)
            ch = alphabet[random() % alphabet.size()];
        // Codes 0 to 4, so the unknown codes just below and above the three layouts come up too.
        const int16_t format = static_cast<int16_t>(random() % 5);
        int16_t bad = 1;
        ASSERT_NO_THROW(bad = Check(text, format)) << text;
        ASSERT_TRUE(bad == 0 || bad == 1);
        if (bad == 0) {
            ASSERT_GE(format, 1);
            ASSERT_LE(format, 3);
            ASSERT_EQ(text.size(), format == 3 ? 8u : 10u);
            // The year alone is held to digits after optional blanks; month and day may contain
            // other characters and still be accepted.
            const std::string year = text.substr(text.size() - 4);
            const size_t digits = year.find_first_not_of(' ');
            ASSERT_NE(digits, std::string::npos) << text;
            ASSERT_EQ(year.find_first_not_of("0123456789", digits), std::string::npos) << text;
        }
    }
}

TEST_F(DatesTest, ReadsItsTableFromItsOwnStartWhateverWasReadBefore) {
    data.Restore("Other");
    // Leaves the read position in the middle of a table that has nothing to do with dates.
    data.Read();
    ASSERT_EQ(Check("12/31/1991"), 0);
    // 334 days before December and 31 in it.
    EXPECT_EQ(dates.JulianDate, 1991365);
    // Now the position stands at the sister table, which starts with 31 instead of 0; reading on
    // from here would put each month one value off.
    data.Restore(kJulianDays);
    ASSERT_EQ(Check("12/31/1991"), 0);
    EXPECT_EQ(dates.JulianDate, 1991365);
}

// The table is looked up after the text has passed its checks, so a program without the tables
// gets the error on a good date and not on a rejected one.
TEST_F(DatesTest, AMissingTableIsARunTimeError) {
    dos::DataBlock empty(std::vector<dos::DataBlock::Line>{{"Other", "1,2,3"}});
    Dates without(empty);
    without.DateText = "01/01/1990";
    without.DateFormat = 1;
    EXPECT_THROW(without.CheckDate(), dos::RuntimeError);
    // Nine characters fail the length check of layout 1.
    without.DateText = "01/01/199";  // rejected before any table is needed
    EXPECT_NO_THROW(without.CheckDate());
    EXPECT_EQ(without.DateBad, 1);
}

// The cases cover 1 March and 31 December in leap and ordinary years, the centuries 1600, 1700,
// 1900, 2000 and 2100, and a year below 1000: 920301 is the leap year 92, so 59 + 1 + 1 = 61 gives
// 92061.
TEST_F(DatesTest, JulianOfTurnsYyyymmddIntoYyyyddd) {
    struct Case {
        int32_t date, julian;
    } cases[] = {
        {19920301, 1992061}, {19930301, 1993060}, {19921231, 1992366}, {19931231, 1993365},
        {19930101, 1993001}, {19930101, 1993001}, {19930131, 1993031}, {19000301, 1900060},
        {19920229, 1992060}, {19920201, 1992032}, {21001231, 2100365}, {20000101, 2000001},
        {20001231, 2000366}, {16000301, 1600061}, {17000301, 1700060}, {920301, 92061},
    };
    for (const auto& c : cases) {
        // Cleared so that the stored result must come from this call, not from the case before.
        dates.JulianDate = 0;
        EXPECT_EQ(dates.JulianOf(c.date), c.julian) << c.date;
        EXPECT_EQ(dates.JulianDate, c.julian) << c.date;
    }
}

TEST_F(DatesTest, JulianOfStartsItsTableAfreshOnEveryCall) {
    // Starts on the wrong table: reading on from here would give 0, 31 and a day number of 32
    // instead of 60.
    data.Restore(kDateDays);
    EXPECT_EQ(dates.JulianOf(19930301), 1993060);
    // A second call that went on from where the first stopped would read 90 and 120 instead of 31
    // and 59.
    EXPECT_EQ(dates.JulianOf(19930301), 1993060);
    ASSERT_EQ(Check("03/01/1993"), 0);
    EXPECT_EQ(dates.JulianOf(19930401), 1993091);
}

}  // namespace
}  // namespace vex::datetime
