// Records decoded into fields for dump and get: the output format asked for (csv, jsonl or
// table) and a field's value in a JSON line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/field_layout.h"

namespace vex::vexrec {

// --format's value, or table on a terminal and csv elsewhere when none is given; throws a
// usage Failure for any other format.
std::string OutputFormat(const Options& o);

// A field's value for a JSON line: a number field's text that is a number in JSON's form (no
// leading zeros, which a number would lose) as that number, an empty number field as null,
// anything else as a string.
nlohmann::ordered_json TypedValue(const Field& field, const std::string& text);

}  // namespace vex::vexrec
