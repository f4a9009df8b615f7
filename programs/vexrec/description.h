// A file's description as JSON: what `vexrec stat --json` prints and `vexrec create --from`
// reads.
//
//   {"record_length": 48, "page_size": 1536, "file_flags": 0, "preallocate": 0,
//    "records": 20,
//    "keys": [{"unique_values": 20,
//              "segments": [{"position": 1, "length": 30, "flags": 2,
//                            "extended_type": 0, "null_value": 0}]}]}
//
// "records" and "unique_values" are left out when read; the flag that says another segment
// follows (16) is set from the segments' list.
#pragma once

#include <string>

#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

std::string DescriptionJson(const Description& description);
// Throws Failure naming what is wrong with the text, or the status the record manager's rules
// give the file description it holds.
recmgr::FileSpec SpecFromJson(const std::string& text, const std::string& source);

}  // namespace vex::vexrec
