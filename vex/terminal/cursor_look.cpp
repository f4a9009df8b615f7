#include "vex/terminal/cursor_look.h"

#include <string>

namespace vex::terminal {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Terminal types whose cursor the shape cannot serve: rxvt-unicode takes the shape but draws its
// cursor in its cursor colour (the default foreground, black by default, so on the program's
// black nothing shows), and can neither report nor reset that colour; GNU screen passes no shape
// on to the terminal it runs in; PuTTY takes neither a shape nor a cursor colour.
bool NeedsMark(std::string_view term) {
    return StartsWith(term, "rxvt") || StartsWith(term, "screen") || StartsWith(term, "putty");
}

// The same known by their secondary device attributes: rxvt-unicode 85, screen 83, PuTTY and
// pterm 0;136 (first parameter 0 alone is a VT100, which other terminals answer too).
bool AnswerNeedsMark(const std::vector<int>& da) {
    if (da.empty()) return false;
    if (da[0] == 85 || da[0] == 83) return true;
    return da[0] == 0 && da.size() >= 2 && da[1] == 136;
}

std::vector<int> Numbers(std::string_view s) {
    std::vector<int> out;
    int n = 0;
    bool any = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            if (n < 100000) n = n * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            out.push_back(any ? n : 0);
            n = 0;
            any = false;
        } else {
            return {};
        }
    }
    out.push_back(any ? n : 0);
    return out;
}

}  // namespace

std::string CursorQueries(const CursorEntry& entry) {
    if (!entry.shape || NeedsMark(entry.term)) return {};
    return "\x1b[>c\x1b[c";  // secondary, then primary device attributes
}

std::string ShapeQuery() {
    return "\x1bP$q q\x1b\\\x1b[c";  // DECRQSS for DECSCUSR, primary device attributes
}

std::string TakeAnswers(std::string_view bytes, TerminalAnswers& answers) {
    std::string rest;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
            rest += bytes[i++];
            continue;
        }
        const char kind = bytes[i + 1];
        if (kind == '[') {
            // CSI: parameters 30-3F, intermediates 20-2F, a final byte 40-7E.
            size_t j = i + 2;
            while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F)
                ++j;
            while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F)
                ++j;
            if (j < bytes.size() && bytes[j] == 'c' && i + 2 < j &&
                (bytes[i + 2] == '?' || bytes[i + 2] == '>')) {
                const std::string_view params = bytes.substr(i + 3, j - i - 3);
                if (bytes[i + 2] == '?')
                    ++answers.answered;
                else
                    answers.secondary = Numbers(params);
                i = j + 1;
                continue;
            }
        } else if (kind == 'P' || kind == ']') {
            // A device control string or an operating system command, to ST (or BEL).
            size_t end = std::string_view::npos, after = 0;
            for (size_t j = i + 2; j < bytes.size(); ++j) {
                if (kind == ']' && bytes[j] == '\a') {
                    end = j, after = j + 1;
                    break;
                }
                if (bytes[j] == '\x1b' && j + 1 < bytes.size() && bytes[j + 1] == '\\') {
                    end = j, after = j + 2;
                    break;
                }
                if (bytes[j] == '\x1b') break;  // not a string: keys
            }
            if (end != std::string_view::npos) {
                const std::string_view body = bytes.substr(i + 2, end - i - 2);
                // DECRQSS's answer for DECSCUSR: 1 $ r Ps SP q (0 $ r: not known).
                if (kind == 'P' && StartsWith(body, "1$r") && body.size() >= 5 &&
                    body.substr(body.size() - 2) == " q") {
                    const std::vector<int> n = Numbers(body.substr(3, body.size() - 5));
                    if (n.size() == 1 && n[0] <= 6) answers.shape = n[0];
                }
                i = after;
                continue;
            }
        }
        rest += bytes[i++];
    }
    return rest;
}

CursorLook ChooseCursorLook(const CursorEntry& entry, const TerminalAnswers& answers) {
    CursorLook look;
    if (!entry.shape || NeedsMark(entry.term) || AnswerNeedsMark(answers.secondary)) return look;
    look.shape = true;
    // The shape the user had, where the terminal told it; else the entry's reset; else the
    // terminal's default (0).
    if (answers.shape >= 0)
        look.give_back = "\x1b[" + std::to_string(answers.shape) + " q";
    else if (!entry.shape_reset.empty())
        look.give_back = entry.shape_reset;
    else
        look.give_back = "\x1b[0 q";
    return look;
}

}  // namespace vex::terminal
