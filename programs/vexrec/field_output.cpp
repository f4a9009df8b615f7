/*
 * Settles which format a command writes and turns a field's text into the value its JSON line
 * carries. Only number fields can become something other than a string.
 */
#include "programs/vexrec/field_output.h"

#include <unistd.h>

#include "programs/vexrec/failure.h"

namespace vex::vexrec {

std::string OutputFormat(const Options& o) {
    std::string format = o.format.empty() ? (isatty(STDOUT_FILENO) ? "table" : "csv") : o.format;
    if (format != "csv" && format != "jsonl" && format != "table")
        throw Failure(exit_code::kUsage, "the format is csv, jsonl or table, not '" + format + "'");
    return format;
}

nlohmann::ordered_json TypedValue(const Field& field, const std::string& text) {
    if (field.type != Field::Type::kNumber) return text;
    if (text.empty()) return nullptr;
    size_t at = text[0] == '-' ? 1 : 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // Text without a digit, or with a zero before further digits, stays a string: "007" keeps its
    // zeros, while "0" and "0.5" go on.
    if (at == digits || (text[digits] == '0' && at > digits + 1)) return text;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == fraction) return text;
    }
    // Anything left over, such as the blank in "42 ", keeps the value a string.
    if (at != text.size()) return text;
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return text;
    }
}

}  // namespace vex::vexrec
