// How the field cursor shows on the terminal, and how the user's cursor is given back.
//
// The PC's cursor is an underline in overwrite mode and a block in insert mode. A terminal that
// takes the cursor shape sequence (DECSCUSR, CSI Ps SP q) and draws its cursor plainly over the
// program's colours gets that shape. Every other one gets a mark: its own cursor hidden while the
// program runs, and the cell at the program's cursor drawn underlined (overwrite) or in reverse
// video (insert), so that what shows does not depend on how the terminal draws its cursor.
//
// The choice is made from the terminfo entry (TERM and its Ss and Se), then from the answers to
// queries sent at start where they can change it: the secondary device attributes (which
// terminal it is, whatever TERM says), and then, where that leaves the shape and only then (PuTTY
// shows a request it does not know as text), DECRQSS for DECSCUSR (the shape the user has).
// Each time the primary device attributes are asked last: every terminal answers them, in
// order, so their answer ends that wait. Both waits together last at most a frame; an answer
// that comes later is still taken out of the input and counted (terminal_backend.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::terminal {

// What the terminfo entry says about the cursor.
struct VEX_API CursorEntry {
    std::string term;         // TERM
    bool shape = false;       // Ss: the shape sequence
    std::string shape_reset;  // Se: the terminal's own shape back (empty when none)
};

// What the terminal answered to the queries of CursorQueries.
struct VEX_API TerminalAnswers {
    int answered = 0;            // answers to the primary device attributes (so all before)
    std::vector<int> secondary;  // the secondary device attributes' parameters (none: no answer)
    int shape = -1;              // the DECSCUSR value in use, as DECRQSS reports it
};

struct VEX_API CursorLook {
    bool shape = false;     // DECSCUSR; otherwise the mark
    std::string give_back;  // written on every way out: the user's cursor shape (shape only)
};

// The first queries worth sending for this entry (which terminal it is); empty when the entry
// alone decides (no Ss, or a terminal type known to need the mark).
VEX_API std::string CursorQueries(const CursorEntry& entry);
// The second, once the first answers leave the shape: the user's shape.
VEX_API std::string ShapeQuery();

// The answers among `bytes` (everything the terminal sent since the queries) taken out and noted;
// returns the rest (keys typed meanwhile, and any answer not complete yet) in order.
VEX_API std::string TakeAnswers(std::string_view bytes, TerminalAnswers& answers);

VEX_API CursorLook ChooseCursorLook(const CursorEntry& entry, const TerminalAnswers& answers);

}  // namespace vex::terminal
