// Lines that tell the user, after a program has ended on a record-manager status, what happened
// and what to do next. Built from plain facts (where the files are, the status's meaning, the
// server's own reason), so that the programs' parts need no record-manager header.
#pragma once

#include <string>

namespace vex::programs {

struct RecordManagerFacts {
    std::string file;     // e.g. "CUSTOMER.MAS"
    std::string where;    // "in /home/ann/shop" or "on the server that RECMGR_SERVER names"
    bool server = false;  // the files are on a server
    std::string problem;  // the server's reason when it could not be reached, or empty
    int status = 0;
    std::string meaning;  // the status in words
};

// The line for a status that ended the program while the file was being opened or used.
std::string UseAdvice(const RecordManagerFacts& facts, const char* program);
// The line for a status that ended mkcust's Create.
std::string CreateAdvice(const RecordManagerFacts& facts);

// `text` as one word of a command the user may copy into a POSIX shell: as it is when it holds
// only characters no shell gives a meaning to, otherwise in single quotes (a quote in it
// written as '\''), so that a folder's name can never become part of the command.
std::string ShellWord(const std::string& text);

}  // namespace vex::programs
