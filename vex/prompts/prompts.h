// One-key prompts and masked entry. None of them draws a box or clears anything: the caller has
// placed the cursor (or, for ReadPassword, the start position) and written its question. Each
// takes exactly the keys it reads, so keys typed ahead stay queued for the next reader. Wrong keys
// cost one beep and the prompt waits again, with no time-out.
//
// A run-time error names the caller's statement: AskChoice with ChoiceLow or ChoiceHigh outside
// 0-9, or ChoiceLow above ChoiceHigh (no key could answer), is error 5 before anything is shown;
// ReadPassword with its start off the screen is error 5.
#pragma once

#include <cstdint>
#include <string>

#include "vex/console/console.h"
#include "vex/pc/api.h"

namespace vex::prompts {

// The prompt routines and their shared variables.
class VEX_API Prompts {
  public:
    // The prompts read keys and write through `console`.
    explicit Prompts(console::Console& console) : console_(console) {}

    int16_t ChoiceLow = 0;    // lowest digit AskChoice accepts, 0-9
    int16_t ChoiceHigh = 0;   // highest digit AskChoice accepts, 0-9
    int16_t Choice = 0;       // the digit AskChoice accepted
    std::string ChoiceKey;    // the key AskChoice took last
    int16_t PasswordRow = 0;  // where ReadPassword's dots start
    // The column where ReadPassword's dots start.
    int16_t PasswordColumn = 0;
    std::string PasswordKey;  // the key ReadPassword took last (Enter when it returns)

    // Waits for any key and returns it; shows nothing.
    std::string WaitKey();
    // " (Y/N):  ", then Y or N in capitals and a line end; returns "Y" or "N".
    std::string AskYesNo();
    // "Your Choice (l/h):  " for l = ChoiceLow and h = ChoiceHigh, then the accepted digit and a
    // line end; sets Choice and ChoiceKey (each key taken, the accepted one last).
    void AskChoice(console::Where where = console::Where::current());
    // One "." per key from (PasswordRow, PasswordColumn); returns everything typed before Enter,
    // as typed (Backspace included); sets PasswordKey (Enter when it returns).
    std::string ReadPassword(console::Where where = console::Where::current());

  private:
    console::Console& console_;
};

}  // namespace vex::prompts
