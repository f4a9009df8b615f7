// The schema of a local file: written at Create for the newest record format, and read and
// checked at Open (the description through file_description.h, every object of the schema
// against what the record format calls for).
#pragma once

#include <sqlite3.h>

#include <string>

#include "vex/pc/api.h"
#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/sqlite/record_format.h"

namespace vex::recmgr::sqlite {

// The schema of a new file, in the newest record format, with its description's rows.
int WriteSchema(sqlite3* db, const FileSpec& spec);

// Reads the file and key descriptions back; anything inconsistent is a damaged file
// (SQLITE_CORRUPT, with `fault` saying what is wrong). The description must be one that Create
// could have been given.
VEX_API int ReadSchema(sqlite3* db, FileSpec& spec, std::string& fault);

// Checks that the file holds exactly the schema its record format and description call for:
// every table, every key's index with its expression and uniqueness, the triggers, and what the
// format keeps beside them. SQLite's own objects (sqlite_sequence, automatic indexes,
// statistics) are its business. Only reads; SQLITE_CORRUPT for a file that does not match, with
// `fault` saying what does not.
int CheckSchema(sqlite3* db, const RecordFormat& format, std::string& fault);

}  // namespace vex::recmgr::sqlite
