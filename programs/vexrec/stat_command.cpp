// vexrec stat: a file's description, counts and keys, as a table or (--json) as the JSON that
// create --from reads.
#include <cstdio>
#include <sstream>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

namespace {

// The names stand in bit order, lowest first: flags 3 gives "duplicates,modifiable", and 0 gives
// "-" so that the column is not blank.
std::string FlagWords(uint16_t flags) {
    static const char* const kNames[] = {"duplicates", "modifiable",   "binary",
                                         "null",       "segmented",    "alternate",
                                         "descending", "supplemental", "extended"};
    std::string out;
    for (int bit = 0; bit < 9; ++bit)
        if (flags & (1 << bit)) out += (out.empty() ? "" : ",") + std::string(kNames[bit]);
    return out.empty() ? "-" : out;
}

}  // namespace

int StatCommand(const Options& o) {
    NeedOperands(o, 1, "stat FILE [--json]");
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    // The JSON goes out alone, without the table, so that it can be parsed as it stands.
    if (o.json) {
        Print(DescriptionJson(d) + "\n");
        return exit_code::kDone;
    }
    std::ostringstream out;
    out << f.name() << "\n"
        << "  record length  " << d.spec.record_length << "\n"
        << "  page size      " << d.spec.page_size << "\n"
        << "  file flags     " << d.spec.file_flags << "\n"
        << "  records        " << d.records << "\n\n";
    // All nine flag words take 86 characters and push the later columns right; with a 20-digit
    // count and the other columns at their set widths the row is 148 characters long. snprintf
    // would cut a longer one.
    char line[160];
    std::snprintf(line, sizeof line, "  %-4s %-8s %-9s %-7s %-24s %-5s %s\n", "key", "segment",
                  "position", "length", "flags", "type", "unique values");
    out << line;
    // One row for each segment. Keys count from 0, segments from 1, and the key's number and its
    // unique values stand only in its first row, so a blank key column means the key above goes
    // on. `distinct` must hold an entry for each key. The temporary strings behind c_str() live
    // until snprintf has returned.
    for (size_t k = 0; k < d.spec.keys.size(); ++k) {
        const auto& segments = d.spec.keys[k].segments;
        for (size_t i = 0; i < segments.size(); ++i) {
            const recmgr::KeySegment& s = segments[i];
            std::snprintf(line, sizeof line, "  %-4s %-8zu %-9u %-7u %-24s %-5u %s\n",
                          i == 0 ? std::to_string(k).c_str() : "", i + 1, s.position, s.length,
                          FlagWords(s.flags).c_str(), s.extended_type,
                          i == 0 ? std::to_string(d.distinct[k]).c_str() : "");
            out << line;
        }
    }
    Print(out.str());
    return exit_code::kDone;
}

}  // namespace vex::vexrec
