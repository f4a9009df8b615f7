// vexrec's commands for the day something goes wrong and for single records, each in a file of
// its own: recover (recover.cpp), remove (remove.cpp), get, update and delete
// (record_command.cpp). They take the same Options as the others.
#pragma once

#include "programs/vexrec/commands.h"

namespace vex::vexrec {

int RecoverCommand(const Options& o);
int RemoveCommand(const Options& o);
// copy --replace (CopyCommand hands it on).
int ReplaceCopyCommand(const Options& o);
int GetCommand(const Options& o);
int UpdateCommand(const Options& o);
int DeleteCommand(const Options& o);

}  // namespace vex::vexrec
