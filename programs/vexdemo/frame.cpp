/*
 * The frame clears the screen, runs the start-up check and then loops over the main menu until an
 * exception ends the program. Draw paints the menu and Select serves one choice; the result of
 * Select decides whether the menu still stands or must be painted again. The two share the Menu
 * object of the library, where MenuResume tells a fresh menu from one being returned to.
 */
#include "programs/vexdemo/frame.h"

#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"

namespace vex::demo {

void Frame::Run() {
    try {
        lib_.console.ClearScreen();
        if (startup_check) startup_check();
        MainMenu();
    } catch (const dos::RuntimeError& error) {
        // An error outside any resumable statement still goes to the armed handler, which
        // ends the program with its report; only when nothing takes it does it reach main.
        if (lib_.trap.armed() && !lib_.trap.running() && !error.in_handler()) {
            // If Handle returns, control falls through to the throw below, which passes the
            // original error on.
            lib_.trap.Handle(error);
        }
        throw;
    }
}

void Frame::ShowTitle() {
    console::Console& con = lib_.console;
    con.SetColor(variant_.title_colour, 0);
    con.ClearScreen();
    con.SetColor(10, 0);
    con.Locate(2, 35);
    con.PrintText("Vex Systems");
    con.EndLine();
    con.SetColor(2, 0);
    con.Locate(3, 32);
    con.PrintText("Include File Demo");
    con.EndLine();
    con.EndLine();
}

// The inner loop keeps offering the bar on the same screen; a false from Select leads back to
// Draw.
void Frame::MainMenu() {
    for (;;) {
        Draw();
        while (Select()) {
        }
    }
}

void Frame::Draw() {
    console::Console& con = lib_.console;
    ShowTitle();
    con.Locate(4, 37);
    con.PrintText("Main Menu");
    con.EndLine();
    console::Boxes& boxes = lib_.boxes;
    boxes.BoxRow = 9;
    boxes.BoxColumn = 28;
    boxes.BoxHeight = 8;
    boxes.BoxWidth = 25;
    boxes.BoxLevel = 1;
    boxes.DrawBox();
    // Item n stands on row 9 + n, so items 1 to 6 fill rows 10 to 15 inside the box. The hot keys
    // are indexed from 1, the item texts from 0.
    for (int item = 1; item <= 6; ++item) {
        const MenuItemText& text = variant_.items[item - 1];
        con.SetColor(10, 0);
        con.Locate(9 + item, 30);
        con.PrintText(text.hot_letter);
        con.SetColor(2, 0);
        con.PrintText(text.rest);
        con.EndLine();
        lib_.menu.MenuHotKeys[item] = text.hot_letter;
    }
    lib_.menu.MenuResume = 0;
}

// The bar covers columns 29 to 51 of the item rows, within the box that Draw places at column 28
// with width 25. These settings must agree with Draw.
bool Frame::Select() {
    input::Menu& menu = lib_.menu;
    menu.MenuFirstRow = 10;
    menu.MenuColumn = 29;
    menu.MenuWidth = 23;
    menu.MenuLastRow = 15;
    menu.MenuAttribute = 14;
    menu.MenuBar();
    // Row 10 gives item 1 and row 15 gives item 6.
    MenuItem = static_cast<int16_t>(menu.MenuRow - 9);
    menu.MenuResume = 1;
    if (MenuItem == 6) {
        ExitScreen();
        return true;
    }
    if (const auto& action = actions[MenuItem - 1]) action();
    lib_.console.SetCursorVisible(false);
    // The date and time demos clean up their own rows, so the menu is still intact; after items 3
    // to 5 it is drawn anew.
    return MenuItem == 1 || MenuItem == 2;
}

void Frame::ExitScreen() {
    console::Console& con = lib_.console;
    con.Locate(23, 35);
    con.PrintText("EXIT?");
    // Only "N" goes back to the menu, after blanking the question and the ten columns behind it.
    if (lib_.prompts.AskYesNo() == "N") {
        con.Locate(23, 35);
        con.PrintText(std::string(15, ' '));
        return;
    }
    con.ClearScreen();
    con.Locate(11, 25);
    con.PrintText("Another fine product from....");
    con.EndLine();
    con.SetColor(10, 0);
    con.Locate(14, 31);
    con.PrintText("VEX SYSTEMS");
    con.EndLine();
    con.SetColor(2, 0);
    con.EndLine();
    // Throwing is what leaves the endless loop in MainMenu, since neither it nor Run returns.
    throw dos::ProgramEnd{dos::exit_status::kNormal, ""};
}

}  // namespace vex::demo
