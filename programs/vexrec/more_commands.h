// vexrec's commands for the day something goes wrong and for single records, each in a file of
// its own: recover (recover.cpp), remove (remove.cpp), get, update and delete
// (record_command.cpp). They take the same Options as the others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/field_layout.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

int RecoverCommand(const Options& o);
int RemoveCommand(const Options& o);
// copy --replace (CopyCommand hands it on).
int ReplaceCopyCommand(const Options& o);
int GetCommand(const Options& o);
int UpdateCommand(const Options& o);
int DeleteCommand(const Options& o);

// For a status 2 while reading the local file `name`: how to read what can still be read.
std::string DamageHint(const std::string& name, recmgr::Status status);
// "1 record", "2 records": `n` and the word, in the plural unless n is 1.
std::string Counted(uint64_t n, const std::string& word);
// A field's value for a JSON line: a number field's text that is a number in JSON's form (no
// leading zeros, which a number would lose) as that number, an empty number field as null,
// anything else as a string.
nlohmann::ordered_json TypedValue(const Field& field, const std::string& text);

// Standard input and output for a file operand "-" (streams.cpp). Standard input is read whole
// into a temporary file the first time, so that what is loaded from it is checked whole before
// anything is loaded, as a file is; each call answers a stream of that copy from its start.
std::FILE* StandardInputCopy();
// "standard input" for "-", else the path: the name messages give it.
std::string InputName(const std::string& path);
// The whole text of a file, or of standard input for "-"; `what` names it in an error.
std::string ReadText(const std::string& path, const std::string& what);
// save FILE - : the save file to standard output (SaveCommand hands it on).
int SaveToStandardOutput(const Options& o);

}  // namespace vex::vexrec
