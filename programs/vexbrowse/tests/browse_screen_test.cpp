/*
 * Drives the browse screen with typed keys and checks the file, the list and the text on the
 * screen. The keys a form, menu bar or box will read are given to the machine first, and then
 * screen->Key runs the command that takes them. Several tests change the file through the second
 * engine in between, to see that the screen compares a record with the file before it writes or
 * deletes.
 */
#include "programs/vexbrowse/browse_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/vexbrowse/tests/fixture.h"
#include "vex/pc/keyboard.h"

namespace vex::vexbrowse::testing {
namespace {

using pc::key::Extended;
const std::string kDown = Extended(pc::key::kDown), kF10 = Extended(pc::key::kF10),
                  kDel = Extended(pc::key::kDel), kEsc = "\x1b";

// The layout leaves bytes 16-20 to no field: a change must keep them.
vexrec::FieldLayout NameAndTown() {
    return {
        {{"name", 1, 10, vexrec::Field::Type::kText}, {"town", 11, 5, vexrec::Field::Type::kText}}};
}

// The layout is a member that Make hands to the screen, so a test that wants other field types
// changes it before calling Make.
struct BrowseScreenTest : BrowseFixture {
    vexrec::FieldLayout layout = NameAndTown();
    std::unique_ptr<BrowseScreen> screen;

    void Make(int records) {
        // The base class goes first: it opens the file and fills the shape and the record length
        // that the list reads with.
        BrowseFixture::Make(records);
        screen = std::make_unique<BrowseScreen>(lib, calls, shape, layout,
                                                ChooseColumns(layout, ""), "TEST.DAT");
        screen->Draw();
        screen->list().Home();
    }
    // Every record of the file, read afresh.
    std::vector<std::string> File() {
        // This list shares the calls with the screen's own list and so moves the same place in the
        // file; the screen has to find its record again afterwards. A hundred rows hold any file
        // made here in one window.
        RecordList all(calls, shape, 100);
        all.Home();
        return all.page();
    }
};

TEST_F(BrowseScreenTest, AChangeWritesOnlyTheFieldsTypedAndKeepsTheRest) {
    Make(3);
    other.Update("R0001", Record("R0001", "OSLO", "XYZ12"));
    // Without this the list would still hold the record as it was before XYZ12, and the change
    // would be met as another program's, as in the next test.
    screen->list().Reread();
    m.Press({kDown});
    m.Type("ROME ");
    m.Press({kF10});
    ASSERT_TRUE(screen->Key("\r"));
    EXPECT_EQ(File()[0], Record("R0001", "ROME", "XYZ12"));
    EXPECT_EQ(*screen->list().current(), File()[0]) << "the list shows the file as it is";
    // Ten columns of name, one blank between, five columns of town.
    EXPECT_EQ(m.Text(3, 1, 16), "R0001      ROME ");
    EXPECT_EQ(m.Attr(3, 1), 14) << "still the current record";
}

TEST_F(BrowseScreenTest, ARecordAnotherProgramChangedIsShownAgainAndNotWrittenOver) {
    Make(3);
    other.Update("R0001", Record("R0001", "BERN", "OTHER"));  // after the list was read
    // The name is unchanged, so the record is still found by its unique key, but its bytes differ
    // from those the list holds.
    m.Press({kDown});
    m.Type("ROME ");
    m.Press({kF10});
    m.Type(" ");      // the box
    m.Press({kEsc});  // the form again, with the record as it is now: left alone
    // Taken beforehand, so that just the beeps made while the command runs are counted.
    const int beeps = m.beeps();
    ASSERT_TRUE(screen->Key("\r"));
    EXPECT_EQ(m.beeps(), beeps + 1);
    EXPECT_EQ(File()[0], Record("R0001", "BERN", "OTHER"));
    EXPECT_EQ(*screen->list().current(), Record("R0001", "BERN", "OTHER"));
}

TEST_F(BrowseScreenTest, ARecordAnotherProgramRemovedIsNotWrittenBack) {
    Make(3);
    other.Delete("R0001");
    m.Press({kDown});
    m.Type("ROME ");
    m.Press({kF10});
    m.Type(" ");  // the box
    ASSERT_TRUE(screen->Key("\r"));
    const std::vector<std::string> file = File();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0].substr(0, 5), "R0002");
    // The first record after the lost one's place takes over as the current one.
    EXPECT_EQ(screen->list().current()->substr(0, 5), "R0002");
    EXPECT_EQ(m.Text(3, 1, 5), "R0002");
}

TEST_F(BrowseScreenTest, DeleteTakesTheRecordOnlyAfterYAndOnlyAsShown) {
    Make(3);
    m.Type("n");
    ASSERT_TRUE(screen->Key(kDel));
    EXPECT_EQ(File().size(), 3u);

    m.Type("y");
    ASSERT_TRUE(screen->Key(kDel));
    ASSERT_EQ(File().size(), 2u);
    EXPECT_EQ(screen->list().current()->substr(0, 5), "R0002");

    // Changed by another program since it was shown: not deleted.
    other.Update("R0002", Record("R0002", "ROME"));
    m.Type("y");
    m.Type(" ");  // the box
    // R0002 was made with BERN, so the town differs from what the list shows although the key
    // still leads to the record.
    ASSERT_TRUE(screen->Key(kDel));
    ASSERT_EQ(File().size(), 2u);
    EXPECT_EQ(File()[0], Record("R0002", "ROME"));
}

TEST_F(BrowseScreenTest, ADuplicateKeyKeepsTheFormForAnotherTry) {
    Make(2);
    m.Type("R0002");
    m.Press({kF10});
    m.Type(" ");  // the duplicate box
    // The form again with what was typed: the name made new, then stored.
    m.Press({Extended(pc::key::kEnd)});
    m.Type("X");
    m.Press({kF10});
    ASSERT_TRUE(screen->Key(Extended(pc::key::kIns)));
    const std::vector<std::string> file = File();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[2], Record("R0002    X", ""));
    EXPECT_EQ(*screen->list().current(), file[2]);
}

TEST_F(BrowseScreenTest, F3ListsTheKeysForTheMenuBarAndKeepsTheRecord) {
    Make(6);
    ASSERT_TRUE(screen->Key(kDown) && screen->Key(kDown));
    EXPECT_EQ(screen->list().current()->substr(0, 5), "R0003");
    // The bar starts on key 0; Down, then Enter.
    m.Press({kDown});
    m.Type("\r");
    ASSERT_TRUE(screen->Key(Extended(pc::key::kF1 + 2)));
    EXPECT_EQ(screen->list().key(), 1);
    EXPECT_EQ(screen->list().current()->substr(0, 5), "R0003");
    EXPECT_EQ(m.Text(1, 1, 34), "TEST.DAT  in the order of key 1 (t");
    // Towns: BERN (R0002, R0004, R0006), then OSLO (R0001, R0003, R0005).
    EXPECT_EQ(m.Text(3, 1, 5) + m.Text(7, 1, 5), "R0002R0003");
    // The cursor moves from the third row to the fifth: after R0003 the town order holds just
    // R0005, so the window fills up from the front with R0004 and R0002. Screen row 3 is the first
    // of the list, which puts R0003 on row 7, in the current record's colour.
    EXPECT_EQ(m.Attr(7, 1), 14);
    EXPECT_EQ(m.Attr(3, 1), 2);
    // Its digit moves the bar too.
    m.Type("0\r");
    ASSERT_TRUE(screen->Key(Extended(pc::key::kF1 + 2)));
    EXPECT_EQ(screen->list().key(), 0);
    EXPECT_EQ(screen->list().current()->substr(0, 5), "R0003");
}

TEST_F(BrowseScreenTest, AnUpperFieldTakesCapitalsInTheForm) {
    // Changed ahead of Make, which builds the screen from this layout.
    layout.fields[1].type = vexrec::Field::Type::kUpper;
    Make(1);
    m.Type("R0009");
    m.Press({kDown});
    m.Type("rome");
    m.Press({kF10});
    ASSERT_TRUE(screen->Key(Extended(pc::key::kIns)));
    const std::vector<std::string> file = File();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1], Record("R0009", "ROME"));
}

}  // namespace
}  // namespace vex::vexbrowse::testing
