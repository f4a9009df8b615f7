// The cursor's look chosen for each kind of terminal, from its terminfo entry and its answers,
// and the answers taken out of what the terminal sends.
#include "vex/terminal/cursor_look.h"

#include <gtest/gtest.h>

#include <string>

namespace vex::terminal {
namespace {

const std::string kQueries = "\x1b[>c\x1b[c";

TerminalAnswers Answered(std::vector<int> secondary, int shape = -1) {
    TerminalAnswers a;
    a.answered = 1;
    a.secondary = std::move(secondary);
    a.shape = shape;
    return a;
}

TEST(CursorLook, EachTerminalGetsTheShapeOrTheMark) {
    const CursorEntry xterm{"xterm-256color", true, "\x1b[2 q"};
    const CursorEntry st{"st-256color", true, "\x1b[2 q"};
    const CursorEntry tmux{"tmux-256color", true, "\x1b[2 q"};
    const CursorEntry shape_only{"other", true, ""};  // Ss without Se
    const CursorEntry urxvt{"rxvt-unicode-256color", false, ""};
    const CursorEntry urxvt_as_xterm{"xterm", true, "\x1b[2 q"};
    const CursorEntry screen{"screen.xterm-256color", false, ""};
    const CursorEntry linux_console{"linux", false, ""};
    const CursorEntry putty{"putty-256color", false, ""};
    struct Case {
        const char* what;
        CursorEntry entry;
        TerminalAnswers answers;
        bool queried, shape;
        std::string give_back;
    } cases[] = {
        // The shape the user had, as DECRQSS tells it (an underline set by the resources).
        {"xterm telling its shape", xterm, Answered({41, 379, 0}, 4), true, true, "\x1b[4 q"},
        {"xterm not answering", xterm, {}, true, true, "\x1b[2 q"},
        {"st (no DECRQSS)", st, Answered({}), true, true, "\x1b[2 q"},
        {"tmux", tmux, Answered({84, 0, 0}), true, true, "\x1b[2 q"},
        {"Ss without Se", shape_only, Answered({1, 2, 3}), true, true, "\x1b[0 q"},
        // pterm says it is an xterm; its answer tells it apart, and it takes no shape.
        {"pterm as xterm", xterm, Answered({0, 136, 0}), true, false, ""},
        {"a VT100 answer that is not PuTTY", xterm, Answered({0, 10, 1}), true, true, "\x1b[2 q"},
        {"urxvt", urxvt, {}, false, false, ""},
        {"urxvt with TERM=xterm", urxvt_as_xterm, Answered({85, 95, 0}), true, false, ""},
        {"screen", screen, {}, false, false, ""},
        {"screen with TERM=xterm", urxvt_as_xterm, Answered({83, 40900, 0}), true, false, ""},
        {"the Linux console", linux_console, {}, false, false, ""},
        {"PuTTY by name", putty, {}, false, false, ""},
        {"no terminfo entry", CursorEntry{"unknown", false, ""}, {}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CursorQueries(c.entry), c.queried ? kQueries : "");
        EXPECT_EQ(ShapeQuery(), "\x1bP$q q\x1b\\\x1b[c");
        const CursorLook look = ChooseCursorLook(c.entry, c.answers);
        EXPECT_EQ(look.shape, c.shape);
        EXPECT_EQ(look.give_back, c.give_back);
    }
}

TEST(CursorLook, AnswersAreTakenOutAndKeysLeftInOrder) {
    TerminalAnswers a;
    // A key typed before the answers, one between them, one after.
    EXPECT_EQ(TakeAnswers("n\x1b[>41;379;0c\x1b[A\x1bP1$r4 q\x1b\\x\x1b[?64;1;2c\r", a),
              "n\x1b[Ax\r");
    EXPECT_EQ(a.answered, 1);
    EXPECT_EQ(a.secondary, (std::vector<int>{41, 379, 0}));
    EXPECT_EQ(a.shape, 4);

    TerminalAnswers b;  // DECRQSS refused; an answer cut short stays for the key decoder
    EXPECT_EQ(TakeAnswers("\x1bP0$r\x1b\\\x1b[>0;13", b), "\x1b[>0;13");
    EXPECT_EQ(b.answered, 0);
    EXPECT_TRUE(b.secondary.empty());
    EXPECT_EQ(b.shape, -1);

    TerminalAnswers c;  // Alt-P and Alt-] typed are keys, not strings; a shape out of range
    EXPECT_EQ(TakeAnswers("\x1bPq\x1b]x\x1bP1$r9 q\x1b\\\x1b[?6c", c), "\x1bPq\x1b]x");
    EXPECT_EQ(c.answered, 1);
    EXPECT_EQ(c.shape, -1);
}

}  // namespace
}  // namespace vex::terminal
