// stock: a stock-item entry program written with the Vex library, the way a business program
// of one's own uses it: a framed menu driven by the highlight bar, and a short form whose
// accepted values are shown in a box.
#include <array>
#include <string>

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/dos/program_end.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/machine.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

namespace {

struct Program {
    explicit Program(vex::pc::Machine& m) : machine(m) {}

    vex::pc::Machine& machine;
    vex::console::Console console{machine};
    vex::console::Boxes boxes{console};
    vex::prompts::Prompts prompts{console};
    vex::input::Menu menu{console};
    vex::input::Field field{console};
    vex::input::Form form{field};

    void Title(const char* heading) {
        console.SetColor(2, 0);
        console.ClearScreen();
        console.SetColor(10, 0);
        console.Locate(2, 33);
        console.PrintText("Stock Register");
        console.SetColor(2, 0);
        console.Locate(3, 40 - int(std::string(heading).size()) / 2);
        console.PrintText(heading);
    }

    // The menu: three items in a frame; returns the item chosen with Enter.
    int Choose() {
        static const std::array<const char*, 3> items = {"New item", "About", "Quit"};
        Title("Main Menu");
        boxes.BoxRow = 8;
        boxes.BoxColumn = 30;
        boxes.BoxHeight = 5;
        boxes.BoxWidth = 20;
        boxes.BoxLevel = 1;
        boxes.DrawBox();
        for (int i = 0; i < 3; ++i) {
            console.Locate(9 + i, 32);
            console.SetColor(10, 0);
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
        return menu.MenuRow - 8;
    }

    // A form of three fields: description (upper-cased), quantity (numeric), unit price (money).
    void NewItem() {
        Title("New Item");
        struct Line {
            int row;
            const char* label;
            int length, type;
        };
        static const std::array<Line, 3> lines = {{{7, "Description:  ", 24, 2},
                                                   {9, "Quantity:     ", 6, 3},
                                                   {11, "Unit price:   ", 10, 4}}};
        for (int i = 0; i < 3; ++i) {
            console.Locate(lines[i].row, 15);
            console.PrintText(lines[i].label);
            console.PrintText(std::string(lines[i].length, ' '));
            auto& entry = form.FormFields[i + 1];
            entry[vex::input::Form::kRow] = int16_t(lines[i].row);
            entry[vex::input::Form::kColumn] = 29;
            entry[vex::input::Form::kLength] = int16_t(lines[i].length);
            entry[vex::input::Form::kType] = int16_t(lines[i].type);
            entry[vex::input::Form::kOnUp] = int16_t(i == 0 ? 3 : i);
            entry[vex::input::Form::kOnDown] = int16_t(i == 2 ? 1 : i + 2);
        }
        form.FormFields[4][vex::input::Form::kRow] = vex::input::Form::kEndOfTable;
        console.Locate(14, 23);
        console.PrintText("F10 to keep the item, Esc to drop it");
        form.FormFieldCount = 3;
        form.FormFieldIndex = 1;
        form.FormInput();
        if (form.FormExit != 10) return;

        boxes.BoxRow = 16;
        boxes.BoxColumn = 15;
        boxes.BoxHeight = 5;
        boxes.BoxWidth = 50;
        boxes.BoxLevel = 1;
        boxes.DrawBox();
        console.Locate(17, 17);
        console.PrintText(form.FormValues[1]);
        console.Locate(18, 17);
        console.PrintText("Quantity " + form.FormValues[2] + " at " + form.FormValues[3]);
        console.Locate(19, 17);
        console.PrintText("Press a key");
        prompts.WaitKey();
        boxes.RemoveBox();
    }

    [[noreturn]] void Run() {
        for (;;) {
            switch (Choose()) {
                case 1:
                    NewItem();
                    break;
                case 2:
                    console.Locate(20, 20);
                    console.PrintText("A sample program built on the Vex library.");
                    prompts.WaitKey();
                    break;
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
        Program program(machine);
        program.Run();
    });
}
