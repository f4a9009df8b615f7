// What recover.cpp takes from the rest of vexrec: the commands' Options, the output helpers
// (output.h) and the readers of files and standard input (input.h). New code includes those
// headers themselves.
#pragma once

#include "programs/vexrec/commands.h"
#include "programs/vexrec/input.h"
#include "programs/vexrec/output.h"
