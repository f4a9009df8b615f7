#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "programs/vexdemo/variant.h"
#include "programs/vexform/data_entry_screen.h"
#include "vex/pc/headless.h"

namespace vex::vexform {
namespace {

using pc::key::Extended;
const std::string kEnter = "\r", kEsc = "\x1b", kF10 = Extended(68);

// vexform's frame on the headless machine, with its fourth item wired; the run ends when the
// scripted keys are used up.
struct Vexform {
    pc::TestMachine m;
    demo::Library lib{m};
    demo::Frame frame{lib, demo::VexformVariant()};
    uint64_t entry_waited = 0;  // ticks waited between the screen's last key and the menu

    Vexform() {
        frame.actions[3] = [this] {
            DataEntryScreen(lib, frame);
            entry_waited = m.headless().waited_ticks();
        };
    }
    void Run(const std::vector<std::string>& keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
        EXPECT_THROW(frame.Run(), pc::KeysExhausted);
    }
    bool BarOn(int row) { return m.Attr(row, 29) == 14 && m.Attr(row, 51) == 14; }
};

TEST(Vexform, StartsWithItsMenuAndNoRecordManager) {
    Vexform v;
    v.Run({});
    EXPECT_EQ(v.m.Text(10, 30, 13), "Validate Date");
    EXPECT_EQ(v.m.Text(13, 30, 17), "Data Entry Screen");
    EXPECT_TRUE(v.BarOn(10));
    EXPECT_EQ(v.m.Attr(2, 1), 0x02);  // the title clears the screen in 2 on 0
}

TEST(Vexform, HotLettersMoveTheBar) {
    struct Case {
        std::vector<std::string> keys;
        int row;
    } cases[] = {{{"D"}, 13}, {{"D", "v"}, 10}, {{"B"}, 10}, {{"R", "b"}, 14}};
    for (const auto& c : cases) {
        Vexform v;
        v.Run(c.keys);
        EXPECT_TRUE(v.BarOn(c.row)) << c.row;
    }
}

TEST(Vexform, F10PausesAQuarterSecondThenTheMenuIsDrawnAnew) {
    for (bool typed : {false, true}) {
        Vexform v;
        std::vector<std::string> keys = {"D", kEnter};
        if (typed) keys.insert(keys.end(), {"A", "l", kEnter, "5", "5", "5"});
        keys.push_back(kF10);
        v.Run(keys);
        EXPECT_EQ(v.entry_waited, pc::Machine::TicksFor(0.25)) << typed;
        EXPECT_EQ(v.m.Text(4, 37, 9), "Main Menu");
        EXPECT_TRUE(v.BarOn(10));
        EXPECT_FALSE(v.BarOn(13));
        EXPECT_EQ(v.m.Row(5), std::string(80, ' '));  // nothing of the entry is left
    }
}

TEST(Vexform, EscReturnsAtOnce) {
    Vexform v;
    v.Run({"D", kEnter, "x", kEsc});
    EXPECT_EQ(v.entry_waited, 0u);
    EXPECT_EQ(v.m.Text(4, 37, 9), "Main Menu");
    EXPECT_TRUE(v.BarOn(10));
}

}  // namespace
}  // namespace vex::vexform
