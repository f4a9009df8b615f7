// vexrec's commands. Each reads its operands and options, does its work through RecordFile,
// writes its result to standard output and answers the exit status; a failure is a Failure.
#pragma once

#include <string>
#include <vector>

namespace vex::vexrec {

struct Options {
    std::vector<std::string> operands;
    bool json = false, csv = false, append = false;
    bool replace = false;  // copy --replace
    int key = 0;
    std::string layout, format, like, from;
};

int StatCommand(const Options& o);
int SaveCommand(const Options& o);
int LoadCommand(const Options& o);
int CreateCommand(const Options& o);
int CopyCommand(const Options& o);
int DumpCommand(const Options& o);
int CheckCommand(const Options& o);

}  // namespace vex::vexrec
