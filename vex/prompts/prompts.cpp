/*
 * Each prompt takes its keys one at a time through WaitKey. The yes/no and digit questions beep
 * and wait again until a key fits, and echo only the accepted one.
 */
#include "vex/prompts/prompts.h"

#include "vex/dos/runtime_error.h"

namespace vex::prompts {

std::string Prompts::WaitKey() {
    console_.WaitForKey();
    return console_.ReadKey();
}

std::string Prompts::AskYesNo() {
    console_.PrintText(" (Y/N):  ");
    std::string answer;
    for (;;) {
        std::string key = WaitKey();
        if (key == "n" || key == "N") {
            answer.assign(1, 'N');  // not = "N": GCC 12 -O3 warns falsely (-Wrestrict)
            break;
        }
        if (key == "y" || key == "Y") {
            answer.assign(1, 'Y');
            break;
        }
        console_.Beep();
    }
    console_.PrintText(answer);
    console_.EndLine();
    return answer;
}

void Prompts::AskChoice(console::Where where) {
    if (ChoiceLow < 0 || ChoiceHigh > 9 || ChoiceLow > ChoiceHigh)
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    // After the check above both limits are single digits, so one character of each number's text
    // is enough.
    console_.PrintText("Your Choice (" + console::NumberText(ChoiceLow).substr(1, 1) + "/" +
                       console::NumberText(ChoiceHigh).substr(1, 1) + "):  ");
    for (;;) {
        ChoiceKey = WaitKey();
        // Compared as text: an extended key (NUL first) is below "0".
        if (ChoiceKey < "0" || ChoiceKey > "9") {
            console_.Beep();
            continue;
        }
        // With limits 1 to 4, "7" gives '7' - '0' = 7 and is refused, but Choice holds that 7
        // until the next digit comes.
        Choice = static_cast<int16_t>(ChoiceKey[0] - '0');
        if (Choice < ChoiceLow || Choice > ChoiceHigh) {
            console_.Beep();
            continue;
        }
        break;
    }
    console_.PrintText(ChoiceKey);
    console_.EndLine();
}

std::string Prompts::ReadPassword(console::Where where) {
    console_.Locate(PasswordRow, PasswordColumn, where);
    std::string result;
    // An Enter left here by the previous call would end the loop before its first key.
    PasswordKey.clear();
    while (PasswordKey != "\r") {
        PasswordKey = WaitKey();
        if (PasswordKey != "\r") {
            // An extended key adds its whole text to the result but shows one dot, so there can be
            // fewer dots than characters.
            console_.PrintText(".");
            result += PasswordKey;
        }
    }
    return result;
}

}  // namespace vex::prompts
