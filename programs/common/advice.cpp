/*
 * Turns a record-manager status and the facts around it into one line for the user. UseAdvice and
 * CreateAdvice each pick a sentence by status number, and both hand status 2 to ServerNotReached
 * when the files are on a server. ShellWord stands apart and quotes text for a shell command.
 * Nothing here prints or keeps state.
 */
#include "programs/common/advice.h"

namespace vex::programs {

namespace {

std::string ServerNotReached(const RecordManagerFacts& f) {
    std::string line =
        "the record manager's server could not be reached (the files are " + f.where + ")";
    if (f.problem.empty()) return line + "; check that setting and that the server is running.";
    line += ": " + f.problem;
    // The reason comes from outside and may or may not end its sentence, so a full stop is added
    // only when none of . ? ! is there. The line is never empty here, which back() needs.
    if (const char last = line.back(); last != '.' && last != '?' && last != '!') line += '.';
    return line;
}

std::string Status(const RecordManagerFacts& f) {
    return "status " + std::to_string(f.status) + ", " + f.meaning;
}

}  // namespace

std::string UseAdvice(const RecordManagerFacts& f, const char* program) {
    switch (f.status) {
        case 2:
            if (f.server) return ServerNotReached(f);
            return f.file + " " + f.where + " could not be read or written (" + Status(f) +
                   "); see the record manager's notes in the documentation.";
        case 12:
            return f.file + " is not " + f.where + " (" + Status(f) + "). Run mkcust " +
                   (f.server ? "with the same setting" : "in that folder") +
                   " to create it, then start " + program + " again.";
        case 18:
            return "the disk that holds " + f.file + " " + f.where + " is full (" + Status(f) +
                   ").";
        case 30:
            return f.file + " " + f.where + " is not a record-manager file (" + Status(f) +
                   "). Move it aside and run mkcust to make a new one.";
        case 46:
            return "this user may not change " + f.file + " " + f.where + " (" + Status(f) +
                   "). Ask for write access to the file and its folder.";
        default:
            return "the record manager answered " + Status(f) + " for " + f.file + " " + f.where +
                   ".";
    }
}

std::string ShellWord(const std::string& text) {
    static constexpr const char* kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:@%-";
    // An empty text has no character to object to, yet must still be quoted as '' or the word
    // would vanish from the command.
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
    std::string word = "'";
    for (char c : text) {
        // A quote cannot stand inside single quotes, so the word is closed, an escaped quote added
        // and the word reopened: ann's becomes 'ann'\''s'.
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string CreateAdvice(const RecordManagerFacts& f) {
    switch (f.status) {
        case 2:
            if (f.server) return ServerNotReached(f);
            // Without a server, status 2 gets the general line below the switch.
            break;
        case 46:
            return f.file + " cannot be created " + f.where + ": this user may not write there (" +
                   Status(f) + ").";
        case 59:
            return f.file + " is already " + f.where + "; nothing was changed.";
        default:
            break;
    }
    return f.file + " was not created " + f.where + " (" + Status(f) + ").";
}

}  // namespace vex::programs
