/*
 * Drives a RecordList with a five-row window over a file made by the fixture, and compares the
 * visible names and the cursor after each move. The first test walks one list through a long chain
 * of moves, where each step starts from the window the last one left. The others cover short and
 * empty files, and records that a second program adds, removes, changes or locks between two
 * calls. The window is therefore checked both as a view of a still file and as one that must find
 * its place again when the file has changed.
 */
#include "programs/vexbrowse/record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/vexbrowse/tests/fixture.h"

namespace vex::vexbrowse::testing {
namespace {

// The list stays null until Make has run, so each test calls Make before anything else.
struct RecordListTest : BrowseFixture {
    static constexpr int kRows = 5;
    std::unique_ptr<RecordList> list;

    void Make(int records) {
        // The base's Make creates the records first; the list is then built over the fixture's
        // calls and shape.
        BrowseFixture::Make(records);
        list = std::make_unique<RecordList>(calls, shape, kRows);
    }
    // The window's names, the current one in brackets.
    std::string Window() const {
        std::string s;
        for (size_t i = 0; i < list->page().size(); ++i) {
            // Five characters hold a whole name such as R0001; a shorter name shows with its
            // padding, as in "[NEW  ]".
            const std::string name = list->page()[i].substr(0, 5);
            if (!s.empty()) s += ' ';
            s += static_cast<int>(i) == list->cursor() ? "[" + name + "]" : name;
        }
        return s;
    }
};

TEST_F(RecordListTest, PagesThroughTheFileAndStopsAtBothEnds) {
    Make(23);
    struct Step {
        const char* what;
        std::function<bool(RecordList&)> move;
        bool moves;
        const char* window;
    };
    // The order of the steps matters. A page move shifts the cursor by five records and stops at
    // the ends: from R0020 it would reach 25, so it lands on R0023 and the window becomes R0019 to
    // R0023. It still returns true because the cursor moved; only the next PgDn, with nowhere to
    // go, returns false.
    const Step steps[] = {
        {"Home",
         [](RecordList& l) {
             // The lambda supplies the true itself, so for this step only the window is really
             // checked.
             l.Home();
             return true;
         },
         true, "[R0001] R0002 R0003 R0004 R0005"},
        {"Up at the top", [](RecordList& l) { return l.Move(-1); }, false,
         "[R0001] R0002 R0003 R0004 R0005"},
        {"PgUp at the top", [](RecordList& l) { return l.Move(-kRows); }, false,
         "[R0001] R0002 R0003 R0004 R0005"},
        {"Down", [](RecordList& l) { return l.Move(1); }, true, "R0001 [R0002] R0003 R0004 R0005"},
        {"PgDn keeps the row", [](RecordList& l) { return l.Move(kRows); }, true,
         "R0006 [R0007] R0008 R0009 R0010"},
        {"Down to the bottom", [](RecordList& l) { return l.Move(1) && l.Move(1) && l.Move(1); },
         true, "R0006 R0007 R0008 R0009 [R0010]"},
        {"Down past the bottom scrolls", [](RecordList& l) { return l.Move(1); }, true,
         "R0007 R0008 R0009 R0010 [R0011]"},
        {"Up within", [](RecordList& l) { return l.Move(-1); }, true,
         "R0007 R0008 R0009 [R0010] R0011"},
        {"PgDn", [](RecordList& l) { return l.Move(kRows); }, true,
         "R0012 R0013 R0014 [R0015] R0016"},
        {"PgDn", [](RecordList& l) { return l.Move(kRows); }, true,
         "R0017 R0018 R0019 [R0020] R0021"},
        {"PgDn short of a page", [](RecordList& l) { return l.Move(kRows); }, true,
         "R0019 R0020 R0021 R0022 [R0023]"},
        {"PgDn at the end", [](RecordList& l) { return l.Move(kRows); }, false,
         "R0019 R0020 R0021 R0022 [R0023]"},
        {"Down at the end", [](RecordList& l) { return l.Move(1); }, false,
         "R0019 R0020 R0021 R0022 [R0023]"},
        {"Home",
         [](RecordList& l) {
             // Back to R0001 for the next two steps: PgDn reaches R0006 on the top row, Up scrolls
             // to R0005, and PgUp from there has only four records above it and stops at R0001.
             l.Home();
             return true;
         },
         true, "[R0001] R0002 R0003 R0004 R0005"},
        {"PgDn, Up at the top scrolls", [](RecordList& l) { return l.Move(kRows) && l.Move(-1); },
         true, "[R0005] R0006 R0007 R0008 R0009"},
        {"PgUp short of a page", [](RecordList& l) { return l.Move(-kRows); }, true,
         "[R0001] R0002 R0003 R0004 R0005"},
        {"End",
         [](RecordList& l) {
             // The last record lands on the bottom row, so the PgUp that follows keeps that row
             // and shows 23 - 5 = 18 there.
             l.End();
             return true;
         },
         true, "R0019 R0020 R0021 R0022 [R0023]"},
        {"PgUp", [](RecordList& l) { return l.Move(-kRows); }, true,
         "R0014 R0015 R0016 R0017 [R0018]"},
        {"Find between two names", [](RecordList& l) { return l.Find("R0009A    "); }, true,
         "[R0010] R0011 R0012 R0013 R0014"},
        {"Find near the end fills from above", [](RecordList& l) { return l.Find("R0022     "); },
         true, "R0019 R0020 R0021 [R0022] R0023"},
        {"Find past the last", [](RecordList& l) { return l.Find("S         "); }, false,
         "R0019 R0020 R0021 R0022 [R0023]"},
        {"another key keeps the record: the last of the towns' order",
         [](RecordList& l) {
             // The window is filled anew in the other key's order around the current record. R0023
             // is the last in that order too, so it sits on the bottom row with its four
             // predecessors above it.
             l.ChangeKey(1);
             return true;
         },
         true, "R0015 R0017 R0019 R0021 [R0023]"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.move(*list), step.moves);
        EXPECT_EQ(Window(), step.window);
    }
    EXPECT_EQ(list->current()->substr(0, 5), "R0023") << "the last step's record stays current";
}

TEST_F(RecordListTest, AFileShorterThanTheWindowFillsWhatItHas) {
    Make(3);
    list->End();
    EXPECT_EQ(Window(), "R0001 R0002 [R0003]");
    // Only two records lie above the cursor, so a page up moves it by two. The window cannot
    // scroll, but the move counts because the cursor changed.
    EXPECT_TRUE(list->Move(-kRows));
    EXPECT_EQ(Window(), "[R0001] R0002 R0003");
    EXPECT_TRUE(list->Move(kRows));
    EXPECT_EQ(Window(), "R0001 R0002 [R0003]");
}

TEST_F(RecordListTest, AnEmptyFileShowsNothingAndEveryMoveStaysThere) {
    Make(0);
    list->Home();
    // With no records there is no current one, so callers must test the pointer before they use
    // it.
    EXPECT_EQ(list->current(), nullptr);
    EXPECT_FALSE(list->Move(1));
    EXPECT_FALSE(list->Move(-kRows));
    list->End();
    EXPECT_FALSE(list->Find("A         "));
    list->Reread();
    EXPECT_TRUE(list->page().empty());
    // A record another program adds is there at the next read.
    other.Insert(Record("NEW"));
    // The empty window has no position to go on from, yet the move reads the file again and picks
    // up the new record.
    EXPECT_TRUE(list->Move(1));
    EXPECT_EQ(Window(), "[NEW  ]");
}

TEST_F(RecordListTest, ARecordAnotherProgramRemovesWhileShownGivesWayToTheNext) {
    Make(12);
    list->Home();
    ASSERT_TRUE(list->Move(1) && list->Move(1));
    EXPECT_EQ(Window(), "R0001 R0002 [R0003] R0004 R0005");

    other.Delete("R0003");
    // Reach looks the record up in the file rather than in the window, so it reports the removal
    // while R0003 is still displayed.
    EXPECT_EQ(list->Reach(*list->current()), std::nullopt) << "nothing to change or delete";
    list->Reread();
    // R0004 takes over the cursor's row and R0006 fills the bottom one.
    EXPECT_EQ(Window(), "R0001 R0002 [R0004] R0005 R0006");

    // The last row removed while the cursor is on it: Down goes to the one after its place.
    ASSERT_TRUE(list->Move(1) && list->Move(1));
    EXPECT_EQ(Window(), "R0001 R0002 R0004 R0005 [R0006]");
    other.Delete("R0006");
    // R0006 has left its row free, so R0007 takes that row without a scroll. The next Down has no
    // free row and scrolls by one.
    EXPECT_TRUE(list->Move(1));
    EXPECT_EQ(Window(), "R0001 R0002 R0004 R0005 [R0007]");
    EXPECT_TRUE(list->Move(1));
    EXPECT_EQ(Window(), "R0002 R0004 R0005 R0007 [R0008]");

    // The whole window removed: PgDn goes on from where it stood.
    for (const char* name : {"R0002", "R0004", "R0005", "R0007", "R0008"})
        other.Delete(name);
    // Only R0009 to R0012 follow the place where R0008 stood, so the cursor stops at the last of
    // them and R0001 fills the row left over at the top.
    EXPECT_TRUE(list->Move(kRows));
    EXPECT_EQ(Window(), "R0001 R0009 R0010 R0011 [R0012]");

    // Changed by another program: the same place, its bytes as they are now.
    other.Update("R0012", Record("R0012", "ROME"));
    std::optional<std::string> now = list->Reach(*list->current());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->substr(10, 4), "ROME");

    // Everything removed: the window empties.
    for (const char* name : {"R0001", "R0009", "R0010", "R0011", "R0012"})
        other.Delete(name);
    list->Reread();
    EXPECT_TRUE(list->page().empty());
}

TEST_F(RecordListTest, AFileAnotherProgramHoldsRefusesTheChangeAndStillReads) {
    Make(8);
    list->Home();
    other.Hold();
    // A copy, because the same bytes are needed again after the window has moved on.
    const std::string first = *list->current();
    ASSERT_EQ(list->Reach(first), first);
    std::string changed = first;
    // Byte 12 lies behind the 10-byte name, so the record keeps its place in the name order.
    changed[12] = 'X';
    EXPECT_EQ(calls.Update(changed, 0), btrieve::kStatusRecordInUse);
    // The cursor goes from R0001 to R0006, while the window stops at the last five records; that
    // leaves the cursor on the third row.
    EXPECT_TRUE(list->Move(kRows));
    EXPECT_EQ(Window(), "R0004 R0005 [R0006] R0007 R0008");
    other.Release();
    // The page move has read other records since, and an Update acts on the current record, so the
    // first one must be reached again before the retry.
    ASSERT_EQ(list->Reach(first), first);
    EXPECT_EQ(calls.Update(changed, 0), 0);
    list->Home();
    // Home reads the file again, so this compares the stored record, not the copy changed in
    // memory.
    EXPECT_EQ(*list->current(), changed);
}

}  // namespace
}  // namespace vex::vexbrowse::testing
