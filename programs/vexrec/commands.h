// vexrec's commands, one file each (NAME_command.cpp; recover.cpp, and replace_copy.cpp for copy
// --replace). Each reads its operands and options, does its work through RecordFile, writes its
// result to standard output and answers the exit status; a failure is a Failure. main.cpp
// reads the command line into Options and runs the command named.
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
// copy --replace (CopyCommand hands it on).
int ReplaceCopyCommand(const Options& o);
int DumpCommand(const Options& o);
int CheckCommand(const Options& o);

// For the day something goes wrong, and for single records.
int RecoverCommand(const Options& o);
int RemoveCommand(const Options& o);
int GetCommand(const Options& o);
int UpdateCommand(const Options& o);
int DeleteCommand(const Options& o);

}  // namespace vex::vexrec
