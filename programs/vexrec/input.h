// The files the commands read that are not record-manager files (save files, CSV, layouts,
// descriptions), and standard input for a file operand "-". Standard input is read whole into a
// temporary file the first time, so that what is loaded from it is checked whole before
// anything is loaded, as a file is; each call answers a stream of that copy from its start.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace vex::vexrec {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream of standard input's copy, from its start; throws Failure when it cannot be made.
std::FILE* StandardInputCopy();
// "standard input" for "-", else the path: the name messages give it.
std::string InputName(const std::string& path);
// `path` opened to read in binary, or standard input's copy for "-"; throws Failure for a file
// that cannot be opened or is a folder.
File OpenInput(const std::string& path);
// The whole text of a file, or of standard input for "-"; `what` names it in an error.
std::string ReadText(const std::string& path, const std::string& what);

}  // namespace vex::vexrec
