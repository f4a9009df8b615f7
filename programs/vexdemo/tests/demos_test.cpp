// Headless journeys of the date, time and password demos, alone and from the main menu. The
// machine's clock is virtual: every timed wait (a beep, the pause after a success) is noted with
// the demo rows as they stood when it began, so the tests see what the user saw during a pause
// without any test sleeping.
#include "programs/vexdemo/demos.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "vex/pc/headless.h"

namespace vex::demo {
namespace {

using pc::key::Extended;
const std::string kEnter = "\r", kEsc = "\x1b";
// As wide as the strip the demos clear after themselves, columns 10 to 59.
const std::string kBlank50(50, ' ');

// One timed wait: the ticks left until its deadline, and rows 17 and 18 at full width as it began.
// Beeps and the success pause both land here; their length tells them apart, 8 ticks against 9.
struct Pause {
    uint64_t ticks;
    std::string row17, row18;
};

class WatchingBackend : public pc::HeadlessBackend {
  public:
    std::vector<Pause> pauses;

    void Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) override {
        // A wait without a deadline, or with one already reached, is not noted. The comparison
        // also keeps the unsigned subtraction below from wrapping round. The rows must be copied
        // before the base class is called, which carries out the wait.
        if (until_tick && *until_tick > Ticks())
            pauses.push_back({*until_tick - Ticks(), Row(17), Row(18)});
        HeadlessBackend::Wait(keyboard, until_tick);
    }

    std::string Row(int row) const {
        std::string s;
        // A cell that holds 0 stays in the string as a NUL character; the password test depends on
        // that.
        for (int c = 1; c <= pc::Display::kColumns; ++c)
            s += char(machine_->display().CharAt(row, c));
        return s;
    }
};

// The order of the members matters: the machine is built on the backend and the library on the
// machine, and they are destroyed in reverse.
struct DemoTest : ::testing::Test {
    WatchingBackend backend;
    pc::Machine m{backend};
    Library lib{m};
    const uint64_t kSuccessTicks = pc::Machine::TicksFor(0.5);

    void SetUp() override { lib.console.SetColor(2, 0); }

    // Each string is one key, however many characters it has. An extended key is a NUL followed by
    // its scan code and must reach the keyboard in a single push.
    void Keys(std::initializer_list<std::string> keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
    }
    // Pushes one key per character, so an extended key would fall apart here; Enter, a single
    // "\r", may be part of the text.
    void Type(const std::string& text) {
        for (char c : text)
            m.keyboard().Push(std::string(1, c));
    }
    // Screen columns count from 1 and string positions from 0: Text(17, 10, 50) takes positions 9
    // to 58.
    std::string Text(int row, int column, int length) const {
        return backend.Row(row).substr(column - 1, length);
    }
    // Columns 10 to 59 of rows 17 and 18 are blank.
    void ExpectCleanedUp() const {
        EXPECT_EQ(Text(17, 10, 50), kBlank50);
        EXPECT_EQ(Text(18, 10, 50), kBlank50);
    }
};

TEST_F(DemoTest, TheSuccessPauseIsNineTicks) {
    // The other tests compare with whatever TicksFor answers and would move along with it; this
    // one holds it to a literal.
    EXPECT_EQ(kSuccessTicks, 9u);
}

TEST_F(DemoTest, AGoodDateEndsAtTheTenthCharacterAndShowsTheMessageForHalfASecond) {
    // Ten keys and no Enter: the character typed into the last cell ends the field, which
    // FieldExit reports as 6.
    Type("02/29/1992");
    lib.demos.DateDemo();
    EXPECT_EQ(lib.field.FieldExit, 6);
    EXPECT_EQ(lib.dates.DateBad, 0);
    EXPECT_EQ(lib.dates.DateFormat, 1);
    EXPECT_EQ(lib.dates.DateText, "02/29/1992");
    ASSERT_EQ(backend.pauses.size(), 1u);  // no beep, one pause
    const Pause& shown = backend.pauses[0];
    EXPECT_EQ(shown.ticks, kSuccessTicks);
    // Position 9 is column 10. The prompt is 27 characters long, so the ten cells of the date
    // begin at column 37.
    EXPECT_EQ(shown.row17.substr(9, 37), "Enter Date as mm/dd/yyyy:  02/29/1992");
    EXPECT_EQ(shown.row18.substr(9, 38), "Very good...Date is entered Correctly!");
    // Typing costs no ticks, so the clock shows the success pause and nothing else.
    EXPECT_EQ(m.Ticks(), kSuccessTicks);
    ExpectCleanedUp();
    // Fifty blanks written from column 10 leave the cursor at 10 + 50 = 60.
    EXPECT_EQ(lib.console.CurrentRow(), 18);
    EXPECT_EQ(lib.console.CurrentColumn(), 60);
}

TEST_F(DemoTest, ARefusedDateBeepsAndOffersTheSameTextAgain) {
    Type("02/30/1990");                                // refused: 30 February
    Keys({Extended(77), Extended(77), Extended(77)});  // to the tens of the day
    Type("28");
    // The typing stopped at the fifth cell, so the field does not end by itself and needs Enter.
    Keys({kEnter});
    lib.demos.DateDemo();
    EXPECT_EQ(lib.dates.DateText, "02/28/1990");
    EXPECT_EQ(lib.dates.DateBad, 0);
    ASSERT_EQ(backend.pauses.size(), 2u);
    const Pause& beep = backend.pauses[0];
    EXPECT_EQ(beep.ticks, 8u);
    EXPECT_EQ(beep.row17.substr(9, 37), "Enter Date as mm/dd/yyyy:  02/30/1990");
    EXPECT_EQ(beep.row18.substr(9, 50), kBlank50);  // no message for a refused date
    EXPECT_EQ(backend.pauses[1].row18.substr(9, 38), "Very good...Date is entered Correctly!");
    EXPECT_EQ(m.tones(), 1);
    ExpectCleanedUp();
}

TEST_F(DemoTest, TheTwentyNinthOfFebruaryOf1900And2100IsRefusedAndOf2000Taken) {
    Type("02/29/1900");  // each refused text is offered again, the cursor in its first cell,
    Type("02/29/2100");  // so the next is typed over it
    Type("02/29/2000");
    lib.demos.DateDemo();
    EXPECT_EQ(lib.dates.DateText, "02/29/2000");
    EXPECT_EQ(lib.dates.DateBad, 0);
    // The year times 1000 plus the day of the year: 31 + 29 = 60 gives 2000060.
    EXPECT_EQ(lib.dates.JulianDate, 2000060);
    EXPECT_EQ(lib.dates.Weekday, 2);  // a Tuesday
    ASSERT_EQ(backend.pauses.size(), 3u);
    EXPECT_EQ(backend.pauses[0].row17.substr(9, 37), "Enter Date as mm/dd/yyyy:  02/29/1900");
    EXPECT_EQ(backend.pauses[1].row17.substr(9, 37), "Enter Date as mm/dd/yyyy:  02/29/2100");
    EXPECT_EQ(backend.pauses[0].row18.substr(9, 50), kBlank50);
    EXPECT_EQ(backend.pauses[1].row18.substr(9, 50), kBlank50);
    EXPECT_EQ(backend.pauses[2].row18.substr(9, 38), "Very good...Date is entered Correctly!");
    EXPECT_EQ(m.tones(), 2);
    ExpectCleanedUp();
}

TEST_F(DemoTest, EveryExitButEscLeadsToTheCheck) {
    const std::string exits[] = {kEnter,       "\t",         Extended(15), Extended(72),
                                 Extended(80), Extended(68), Extended(75)};
    for (const std::string& key : exits) {
        // A new backend, machine and library for each key, so that the list of pauses starts empty
        // and no field state carries over.
        WatchingBackend b;
        pc::Machine machine(b);
        Library l(machine);
        l.console.SetColor(2, 0);
        // Column 37 is the field's first cell: column 10 plus the 27 characters of the prompt.
        l.console.Locate(17, 37);
        l.console.PrintText("12/25/1990");  // left in the field's cells: its starting value
        machine.keyboard().Push(key);
        l.demos.DateDemo();
        // The last character names the failing key: the first one is NUL for every extended key.
        SCOPED_TRACE(int(key.back()));
        EXPECT_NE(l.field.FieldExit, 2);
        EXPECT_EQ(l.dates.DateText, "12/25/1990");
        ASSERT_EQ(b.pauses.size(), 1u);
        EXPECT_EQ(b.pauses[0].ticks, kSuccessTicks);
        EXPECT_EQ(b.pauses[0].row18.substr(9, 12), "Very good...");
    }
}

TEST_F(DemoTest, EscReturnsAtOnceAndBlanksOnlyColumnsTenToFiftyNine) {
    const std::string marks(80, '#');
    for (int row : {17, 18}) {
        lib.console.Locate(row, 1);
        lib.console.PrintText(marks);
    }
    Keys({kEsc});
    lib.demos.DateDemo();
    EXPECT_EQ(lib.field.FieldExit, 2);
    EXPECT_TRUE(backend.pauses.empty());
    EXPECT_EQ(m.tones(), 0);
    EXPECT_EQ(m.Ticks(), 0u);
    // 9 + 50 + 21 = 80: the marks in columns 1 to 9 and 60 to 80 must survive.
    for (int row : {17, 18})
        EXPECT_EQ(backend.Row(row), std::string(9, '#') + kBlank50 + std::string(21, '#'));
}

TEST_F(DemoTest, EscAfterARefusalGivesUpWithOneBeepAndNoMessage) {
    // Enter is refused with a beep and the field is offered again; Esc then ends the demo without
    // another check, so the beep is the only wait.
    Keys({kEnter, kEsc});  // a blank field is no date
    lib.demos.DateDemo();
    EXPECT_EQ(m.tones(), 1);
    ASSERT_EQ(backend.pauses.size(), 1u);
    EXPECT_EQ(backend.pauses[0].ticks, 8u);
    ExpectCleanedUp();
}

TEST_F(DemoTest, TheTimeFieldSitsInsideItsPromptAndTakesTwentyFourHourTime) {
    Type("13:45");
    lib.demos.TimeDemo();
    EXPECT_EQ(lib.field.FieldExit, 6);
    EXPECT_EQ(lib.times.TimeFormat, 4);
    EXPECT_EQ(lib.times.TimeBad, 0);
    // The number is on the twelve-hour clock: 13:45 becomes 1345 - 1200 = 145.
    EXPECT_EQ(lib.times.TimeNumber, 145);
    ASSERT_EQ(backend.pauses.size(), 1u);
    EXPECT_EQ(backend.pauses[0].ticks, kSuccessTicks);
    // The prompt's first part is 21 characters long, so the five cells of the time are columns 31
    // to 35, with four blanks before "(Military)".
    EXPECT_EQ(backend.pauses[0].row17.substr(9, 40), "Enter Time as HH:MM: 13:45    (Military)");
    EXPECT_EQ(backend.pauses[0].row18.substr(9, 38), "Very good...Time is entered Correctly!");
    ExpectCleanedUp();
}

TEST_F(DemoTest, ATimeWithoutItsColonIsRefused) {
    // The blank fills the fifth cell and so ends the field. The colon is in the second cell and
    // the third holds a 4. Esc then leaves the field offered again.
    Type("1:45 ");
    Keys({kEsc});
    lib.demos.TimeDemo();
    EXPECT_EQ(lib.times.TimeText, "1:45 ");
    EXPECT_EQ(lib.times.TimeBad, 1);
    EXPECT_EQ(m.tones(), 1);
    ASSERT_EQ(backend.pauses.size(), 1u);
    EXPECT_EQ(backend.pauses[0].row17.substr(9, 40), "Enter Time as HH:MM: 1:45     (Military)");
    ExpectCleanedUp();
}

TEST_F(DemoTest, ThePasswordDemoShowsEveryKeyButEnter) {
    // Backspace and Esc do not edit or cancel here; they become part of the password.
    Keys({"s", "e", "\b", kEsc, Extended(72), "k", kEnter});
    lib.demos.PasswordDemo();
    // The length is needed because the text contains a NUL, at which a plain literal would end.
    // Six keys make seven characters, as the extended key brings two, but they show as six dots.
    const std::string typed = std::string("se\b\x1b\0Hk", 7);
    ASSERT_EQ(backend.pauses.size(), 1u);
    EXPECT_EQ(backend.pauses[0].ticks, kSuccessTicks);
    EXPECT_EQ(backend.pauses[0].row17.substr(9, 29),
              "Enter Your Password:  ...... ");  // one per key
    EXPECT_EQ(backend.pauses[0].row18.substr(9, 26), "Your Password is:  " + typed);
    EXPECT_EQ(m.tones(), 0);
    ExpectCleanedUp();
}

TEST_F(DemoTest, ALongPasswordStaysVisibleBeyondColumnFiftyNine) {
    // Forty characters are enough to pass column 59 on both rows, beyond the strip that is
    // blanked.
    const std::string password(40, 'p');
    Type(password + kEnter);
    lib.demos.PasswordDemo();
    ExpectCleanedUp();
    EXPECT_EQ(Text(17, 60, 13), std::string(12, '.') + " ");  // dots at columns 32 to 71
    EXPECT_EQ(Text(18, 60, 10), std::string(9, 'p') + " ");   // the text at columns 29 to 68
}

// Journeys from the main menu: the demos as items 1 to 3, the menu's rule after each.
struct MenuJourney : DemoTest {
    Frame frame{lib, VexdemoVariant()};

    // Replaces DemoTest's SetUp, so the starting colour is not set here.
    void SetUp() override { SetDemoActions(frame, lib.demos); }
    // The menu loops until it asks for a key when none is left. The exception thrown there leaves
    // the screen as the user would see it at that moment.
    void Run() { EXPECT_THROW(frame.Run(), pc::KeysExhausted); }  // the menu waits again
    // Finds the bar by its attribute, 14, at column 29 of the six item rows. The answer 0 is no
    // screen row and means that no bar was found.
    int BarRow() const {
        for (int row = 10; row <= 15; ++row)
            if (m.display().AttributeAt(row, 29) == 14) return row;
        return 0;
    }
};

TEST_F(MenuJourney, DateValidateComesBackToTheBarOnTheSameItem) {
    Keys({kEnter});
    Type("04/15/1989");
    Run();
    EXPECT_EQ(lib.dates.JulianDate, 1989105);
    EXPECT_EQ(lib.dates.Weekday, 6);
    EXPECT_EQ(m.Ticks(), kSuccessTicks);
    EXPECT_EQ(BarRow(), 10);
    EXPECT_FALSE(m.display().cursor_visible());
    ExpectCleanedUp();
}

TEST_F(MenuJourney, TimeValidateLeavesTheMenuAsItWasWithTheBarOnItsItem) {
    Keys({Extended(80), kEnter});
    Type("24:00");
    Run();
    // 2400 - 1200: the same rule that turns 13:45 into 145.
    EXPECT_EQ(lib.times.TimeNumber, 1200);
    EXPECT_EQ(BarRow(), 11);
    EXPECT_EQ(Text(11, 30, 13), "Time ValiDate");
    EXPECT_FALSE(m.display().cursor_visible());
    ExpectCleanedUp();
}

TEST_F(MenuJourney, PasswordDemoIsFollowedByAFreshPageWithTheBarOnDateValidate) {
    Keys({Extended(80), Extended(80), kEnter});
    Type(std::string(40, 'p') + kEnter);
    Run();
    EXPECT_EQ(m.Ticks(), kSuccessTicks);
    // The bar was on row 12 when the demo was chosen; row 10 shows that the menu was started
    // afresh, unlike after the date and time demos.
    EXPECT_EQ(BarRow(), 10);
    EXPECT_EQ(backend.Row(17), std::string(80, ' '));  // the dots past column 59 are gone
    EXPECT_EQ(backend.Row(18), std::string(80, ' '));
    EXPECT_EQ(Text(4, 37, 9), "Main Menu");
}

}  // namespace
}  // namespace vex::demo
