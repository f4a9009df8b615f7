/*
 * Sorts a record-manager status into success, expected or fatal, and for a fatal one draws the
 * window and leaves by throwing ProgramEnd. The status comes from the Btrieve object the last call
 * wrote to, so this must run before another call replaces it.
 */
#include "vex/btrieve/status_window.h"

#include <algorithm>
#include <array>
#include <vector>

#include "vex/dos/program_end.h"

namespace vex::btrieve {

namespace {

struct MessageGroup {
    std::string_view message;
    std::vector<int> statuses;
};

// No status stands in two groups, and none of the expected ones stands here, so the order of the
// groups does not affect the result. A new status should keep to that, since the first match wins.
const MessageGroup kMessages[] = {
    {"Bad Operation Code", {1, 41}},
    {"Disk error or Full", {2, 15, 18, 19, 25, 32}},
    {"OPEN failure", {3, 12, 14, 47, 88}},
    {"KEY errors", {6, 7, 10, 21, 26, 27, 29, 44, 45, 49, 55}},
    {"Positioning Error", {8, 23, 82}},
    {"Extension File Error", {13, 31, 34}},
    {"Expansion Problems", {16}},
    {"Closing Problems", {17}},
    {"BTreive set-up Error", {20, 36, 53, 57, 58, 86, 87, 94, 120}},
    {"Invalid Record Def.", {22, 24, 28, 54}},
    {"Invalid File Type", {30, 46}},
    {"Transaction Error", {37, 38, 39, 40, 83}},
    {"Accelerated mode Error", {42, 52}},
    {"Bad Get Rec. Add.", {43}},
    {"Alternate Seq. Error", {48}},
    {"Owner Invalid/In use", {50, 51}},
    {"Supl. Index Damaged", {56}},
    {"Record Lock Error", {81, 93}},
};

constexpr std::array<int, 9> kExpected = {4, 5, 9, 11, 35, 59, 80, 84, 85};

// The frame in code page 437 double lines: top, the four middle rows, bottom.
const std::string kTop = "\xC9" + std::string(20, '\xCD') + "\xBB";
const std::string kMiddle = "\xBA" + std::string(20, ' ') + "\xBA";
const std::string kBottom = "\xC8" + std::string(20, '\xCD') + "\xBC";

}  // namespace

std::string_view StatusMessage(int status) {
    for (const MessageGroup& group : kMessages)
        if (std::find(group.statuses.begin(), group.statuses.end(), status) != group.statuses.end())
            return group.message;
    // A status such as 99 is in no group; its window is still drawn, with the message row left
    // blank.
    return {};
}

bool ExpectedStatus(int status) {
    return std::find(kExpected.begin(), kExpected.end(), status) != kExpected.end();
}

void BtrieveStatus::ShowBtrieveStatus() {
    const int status = btrieve_.BtrStatus;
    if (status == 0 || ExpectedStatus(status)) return;

    console::Console& con = console_;
    con.Locate(10, 1);
    // Each EndLine moves down a row and TabTo returns to column 10, so the six lines fill rows 10
    // to 15. The texts are then written over the blank middle rows, which is why the frame comes
    // first.
    for (const std::string* line : {&kTop, &kMiddle, &kMiddle, &kMiddle, &kMiddle, &kBottom}) {
        con.TabTo(10);
        con.PrintText(*line);
        con.EndLine();
    }
    con.Locate(11, 13);
    con.PrintText("BTrieve ERROR");
    con.EndLine();
    if (std::string_view message = StatusMessage(status); !message.empty()) {
        con.Locate(12, 11);
        con.PrintText(message);
        con.EndLine();
    }
    con.Locate(13, 11);
    con.PrintText("Stat Op. Key");
    con.EndLine();
    con.Locate(14, 11);
    con.PrintNumber(status);
    con.PrintText(" ");
    // The operation and key number are read from the object, not from the call's arguments, so
    // they describe the failing call only if the program passed these same variables.
    con.PrintNumber(btrieve_.BtrOp);
    con.PrintText(" ");
    con.PrintNumber(btrieve_.BtrKeyNum);
    con.EndLine();
    con.Locate(15, 1);
    // The exception unwinds through the caller, so nothing after its status check runs.
    throw dos::ProgramEnd{dos::exit_status::kRecordManager, ""};
}

}  // namespace vex::btrieve
