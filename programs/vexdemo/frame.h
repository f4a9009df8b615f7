// The demonstration programs' frame: the start-up, the title every full page starts with, the
// main menu loop and the exit screen. One frame serves both programs; the Variant gives the
// wording, and the program's main supplies its start-up check and the action of item 4.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "programs/vexdemo/library.h"
#include "programs/vexdemo/variant.h"

namespace vex::demo {

class Frame {
  public:
    Frame(Library& lib, Variant variant) : lib_(lib), variant_(std::move(variant)) {}

    // The actions of items 1 to 5; an empty one returns at once. Item 6 is ExitScreen.
    std::array<std::function<void()>, 6> actions;
    // Runs between clearing the screen and the first drawing of the menu; may be empty.
    std::function<void()> startup_check;

    int16_t MenuItem = 0;  // MenuRow - 9: the item chosen, 1 to 6

    // Clears the screen and starts the menu loop; ends only by ending the program.
    [[noreturn]] void Run();
    void ShowTitle();
    [[noreturn]] void MainMenu();
    // Asks EXIT?; returns when the answer is No, ends the program on Yes.
    void ExitScreen();

  private:
    void Draw();
    // Offers the bar; false when the menu must be drawn anew afterwards.
    bool Select();

    Library& lib_;
    Variant variant_;
};

}  // namespace vex::demo
