// Item 5 of the main menu: the report options page. Choice 1 shows today's date and its Julian
// number in a box over the page; choice 2 copies the test file "VEXDEMO.BAS" line by line to the
// screen, the printer or a file, under the program's error handler, which choice 2 arms for the
// rest of the run; choice 0 goes back to the main menu.
//
// Copying is done statement by statement under the handler: the write of one line to channel 8
// is one statement, so a line the printer refused is sent again whole and the report holds
// every line exactly once.
#pragma once

#include <cstdint>

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"

namespace vex::demo {

class Reports {
  public:
    static constexpr const char* kTestFile = "VEXDEMO.BAS";

    Reports(Library& lib, Frame& frame) : lib_(lib), frame_(frame) {}

    int32_t TodayNumber = 0;  // today's date as yyyymmdd

    void ReportOptions();
    void ShowJulian();
    void PrintTestFile();

  private:
    void DrawPage();

    Library& lib_;
    Frame& frame_;
};

// Makes the report options the action of menu item 5.
void SetReportActions(Frame& frame, Reports& reports);

}  // namespace vex::demo
