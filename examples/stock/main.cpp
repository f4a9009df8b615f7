// stock: a stock-item entry program written with the Vex library, the way a business program
// of one's own uses it: a framed menu driven by the highlight bar, a short form whose accepted
// values are shown in a box, and the date routines over the program's own constant data.
#include <array>
#include <string>
#include <vector>

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/datetime/dates.h"
#include "vex/dos/calendar.h"
#include "vex/dos/data_block.h"
#include "vex/dos/program_end.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/machine.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

namespace {

// The program's constant data: its own tables (none here) and the day tables the date routines
// read, which the library supplies.
vex::dos::DataBlock ConstantData() {
    std::vector<vex::dos::DataBlock::Line> lines;
    vex::datetime::AddDayTables(lines);
    return vex::dos::DataBlock(lines);
}

// The members are built in the order they are declared, and the later ones hold on to the earlier
// ones: console needs machine, the screen helpers need console, form needs field, and dates needs
// data. Moving a member above one it is built from would hand it an object that does not exist
// yet.
struct Program {
    explicit Program(vex::pc::Machine& m) : machine(m) {}

    vex::pc::Machine& machine;
    vex::console::Console console{machine};
    vex::console::Boxes boxes{console};
    vex::prompts::Prompts prompts{console};
    vex::input::Menu menu{console};
    vex::input::Field field{console};
    vex::input::Form form{field};
    vex::dos::DataBlock data = ConstantData();
    vex::datetime::Dates dates{data};
    vex::dos::Calendar calendar;

    void Title(const char* heading) {
        console.SetColor(2, 0);
        console.ClearScreen();
        console.SetColor(10, 0);
        console.Locate(2, 33);
        console.PrintText("Stock Register");
        console.SetColor(2, 0);
        // Centres the heading around column 40: "Main Menu" has 9 characters, 9 / 2 is 4, so it
        // starts at column 36 and ends at 44.
        console.Locate(3, 40 - int(std::string(heading).size()) / 2);
        console.PrintText(heading);
    }

    // The menu: three items in a frame; returns the item chosen with Enter.
    int Choose() {
        static const std::array<const char*, 3> items = {"New item", "About", "Quit"};
        Title("Main Menu");
        // The frame takes rows 8 to 12 and columns 30 to 49, which leaves rows 9 to 11 for the
        // three items. The bar set up below, 18 wide from column 31, just fills the inside, so
        // these numbers must change together.
        boxes.BoxRow = 8;
        boxes.BoxColumn = 30;
        boxes.BoxHeight = 5;
        boxes.BoxWidth = 20;
        boxes.BoxLevel = 1;
        boxes.DrawBox();
        for (int i = 0; i < 3; ++i) {
            console.Locate(9 + i, 32);
            console.SetColor(10, 0);
            // The first letter is printed in colour 10 and also becomes the hot key; items[i] + 1
            // then prints the rest of the word without it. Two items with the same initial would
            // get the same hot key.
            console.PrintText(std::string(1, items[i][0]));
            console.SetColor(2, 0);
            console.PrintText(items[i] + 1);
            menu.MenuHotKeys[i + 1] = std::string(1, items[i][0]);
        }
        menu.MenuFirstRow = 9;
        menu.MenuLastRow = 11;
        menu.MenuColumn = 31;
        menu.MenuWidth = 18;
        menu.MenuAttribute = 14;
        menu.MenuResume = 0;
        menu.MenuBar();
        // Turns the screen row into an item number: row 9 gives 1, row 11 gives 3. Run switches on
        // these numbers, so the order of items matters there too.
        return menu.MenuRow - 8;
    }

    // A form of four fields: description (upper-cased), quantity (numeric), unit price (money)
    // and the date received, checked with CheckDate once the form is accepted.
    void NewItem() {
        Title("New Item");
        struct Line {
            int row;
            const char* label;
            int length, type;
        };
        // Every label is padded to 14 characters, so that printing from column 15 ends just before
        // column 29, where each field starts.
        static const std::array<Line, 4> lines = {{{7, "Description:  ", 24, 2},
                                                   {9, "Quantity:     ", 6, 3},
                                                   {11, "Unit price:   ", 10, 4},
                                                   {13, "Received:     ", 10, 1}}};
        constexpr int kFields = int(lines.size());
        for (int i = 0; i < kFields; ++i) {
            console.Locate(lines[i].row, 15);
            console.PrintText(lines[i].label);
            console.PrintText(std::string(lines[i].length, ' '));
            auto& entry = form.FormFields[i + 1];
            entry[vex::input::Form::kRow] = int16_t(lines[i].row);
            entry[vex::input::Form::kColumn] = 29;
            entry[vex::input::Form::kLength] = int16_t(lines[i].length);
            entry[vex::input::Form::kType] = int16_t(lines[i].type);
            // Table entries count from 1 while i counts from 0, so the entry above is i and the
            // one below is i + 2. The ends wrap: up from entry 1 goes to 4, down from entry 4 goes
            // to 1.
            entry[vex::input::Form::kOnUp] = int16_t(i == 0 ? kFields : i);
            entry[vex::input::Form::kOnDown] = int16_t(i == kFields - 1 ? 1 : i + 2);
        }
        // The end mark goes in entry 5, right after the last field, and stops the form from taking
        // later entries as fields.
        form.FormFields[kFields + 1][vex::input::Form::kRow] = vex::input::Form::kEndOfTable;
        console.Locate(13, 40);
        console.PrintText("(mm/dd/yyyy)");
        console.Locate(15, 23);
        console.PrintText("F10 to keep the item, Esc to drop it");
        form.FormFieldCount = kFields;
        form.FormFieldIndex = 1;
        form.FormInput();
        // Only F10 keeps the item. With field types no higher than 4 the other way out is Esc,
        // which leaves FormValues as they were, so nothing below may run on them.
        if (form.FormExit != 10) return;

        dates.DateText = form.FormValues[4];
        dates.DateFormat = 1;
        dates.CheckDate();

        boxes.BoxRow = 17;
        boxes.BoxColumn = 15;
        boxes.BoxHeight = 6;
        boxes.BoxWidth = 50;
        boxes.BoxLevel = 1;
        boxes.DrawBox();
        console.Locate(18, 17);
        console.PrintText(form.FormValues[1]);
        console.Locate(19, 17);
        console.PrintText("Quantity " + form.FormValues[2] + " at " + form.FormValues[3]);
        console.Locate(20, 17);
        // JulianDate is yyyyddd, so 2024060 splits into day 60 and year 2024. It is used only when
        // CheckDate has not set DateBad.
        console.PrintText(dates.DateBad
                              ? std::string("Received: not a date")
                              : "Received on day " + std::to_string(dates.JulianDate % 1000) +
                                    " of " + std::to_string(dates.JulianDate / 1000));
        console.Locate(21, 17);
        console.PrintText("Press a key");
        prompts.WaitKey();
        boxes.RemoveBox();
    }

    // Today's date (mm-dd-yyyy from the calendar) as a Julian number, yyyyddd.
    int32_t TodayJulian() {
        const std::string today = calendar.DateText();
        const int32_t month = std::stoi(today.substr(0, 2)), day = std::stoi(today.substr(3, 2)),
                      year = std::stoi(today.substr(6, 4));
        // JulianOf takes the date packed as yyyymmdd: 12-31-2024 becomes 20241231, which fits
        // easily in 32 bits, and comes back as 2024366.
        return dates.JulianOf(year * 10000 + month * 100 + day);
    }

    // The loop is left only by an exception. A break below ends just the switch, after which
    // Choose clears the screen and draws the menu afresh.
    [[noreturn]] void Run() {
        for (;;) {
            switch (Choose()) {
                case 1:
                    NewItem();
                    break;
                case 2:
                    console.Locate(20, 20);
                    console.PrintText("A sample program built on the Vex library.");
                    console.Locate(21, 20);
                    console.PrintText("Today is day " + std::to_string(TodayJulian() % 1000) +
                                      " of the year.");
                    prompts.WaitKey();
                    break;
                // Item 3 lands here, as would any unexpected number. An answer other than "Y"
                // falls through to the next round of the loop and shows the menu again.
                default:
                    console.Locate(20, 35);
                    console.PrintText("Quit?");
                    if (prompts.AskYesNo() == "Y") {
                        console.ClearScreen();
                        throw vex::dos::ProgramEnd{0, ""};
                    }
            }
        }
    }
};

}  // namespace

int main() {
    return vex::terminal::RunOnTerminal("stock", [](vex::pc::Machine& machine) {
        // Program lives inside the callback because it refers to the machine passed in. The
        // ProgramEnd thrown by Run passes through here on its way to RunOnTerminal, whose result
        // becomes the exit status.
        Program program(machine);
        program.Run();
    });
}
