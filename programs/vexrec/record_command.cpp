// vexrec get, update and delete: one record, found by the value of one key, through the record
// manager's Get Equal, Update and Delete, so that a changed record meets every rule a program's
// change meets (its length, unique keys, keys that may not change) and answers the same statuses.
//
// The key's value is written as text: each segment's part (separated by commas when the key has
// several segments) goes into the record where the segment lies, through the layout's field at
// that very place when the layout has one (so that a number is right-aligned as stored), else as
// code page 437 text padded with blanks.
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "programs/vexrec/csv.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/more_commands.h"
#include "programs/vexrec/record_file.h"
#include "vex/pc/dos_names.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

struct Found {
    Description d;
    std::vector<uint8_t> value;  // the key's value
    std::vector<uint8_t> record;
    std::string shown;  // "key N 'VALUE'"
};

// With one segment the text is taken whole, so a comma in it is data. With more, each comma ends a
// part and empty parts count: "A,,B" gives "A", "" and "B".
std::vector<std::string> Split(const std::string& text, size_t parts) {
    if (parts == 1) return {text};
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The value of key `key` that `text` names.
std::vector<uint8_t> KeyValue(const recmgr::FileSpec& spec, int key, const std::string& text,
                              const FieldLayout* layout) {
    const recmgr::KeySpec& k = spec.keys[static_cast<size_t>(key)];
    const std::vector<std::string> parts = Split(text, k.segments.size());
    if (parts.size() != k.segments.size())
        throw Failure(exit_code::kUsage, "key " + std::to_string(key) + " has " +
                                             std::to_string(k.segments.size()) +
                                             " segments: give its value as that many parts "
                                             "separated by commas");
    // The value is built in a blank record and taken out again by Extract, so the bytes outside
    // the key's segments may stay blank.
    std::vector<uint8_t> record(spec.record_length, ' ');
    for (size_t i = 0; i < parts.size(); ++i) {
        const recmgr::KeySegment& s = k.segments[i];
        Field field{.name = "segment " + std::to_string(i + 1) + " of key " + std::to_string(key),
                    .position = s.position,
                    .length = s.length,
                    .type = Field::Type::kText};
        // Only a field with exactly the segment's position and length replaces the text field; one
        // that covers just part of it is passed over. If several match, the last one counts.
        if (layout)
            for (const Field& f : layout->fields)
                if (f.position == s.position && f.length == s.length) field = f;
        if (const std::string wrong = SetField(field, parts[i], record); !wrong.empty())
            throw Failure(exit_code::kUsage, "the key's value, " + field.name + ": " + wrong);
    }
    std::vector<uint8_t> value(k.length());
    k.Extract(record, value);
    return value;
}

// Opens the file, finds the record and says which one it is; a value that several records
// hold in a key with duplicates is refused when `one` (the change must name a single record).
Found Find(RecordFile& f, const Options& o, bool read_only, const FieldLayout* layout, bool one) {
    Found found;
    // The description has to be read before the key number and the layout can be checked, and both
    // checks come before KeyValue, which indexes the keys and writes through the layout's fields.
    f.Expect(f.Open(read_only), "opening it");
    f.Expect(f.Stat(found.d), "reading its description");
    if (o.key < 0 || o.key >= static_cast<int>(found.d.spec.keys.size()))
        throw Failure(exit_code::kUsage, f.name() + " has no key " + std::to_string(o.key));
    if (layout && layout->Span() > found.d.spec.record_length)
        throw Failure(exit_code::kError, "the layout reaches byte " +
                                             std::to_string(layout->Span()) + ", past the " +
                                             std::to_string(found.d.spec.record_length) +
                                             "-byte records of " + f.name());
    // NeedRecordOperands must have run first: it makes sure that this second operand exists.
    const std::string& text = o.operands[1];
    found.value = KeyValue(found.d.spec, o.key, text, layout);
    found.shown = "key " + std::to_string(o.key) + " '" + text + "'";
    // GetEqual takes a buffer that can be written to, so it gets a copy and found.value stays as
    // asked for.
    std::vector<uint8_t> value = found.value;
    const Status s = f.GetEqual(o.key, value, found.record);
    if (s == Status::kKeyNotFound)
        throw Failure(exit_code::kRecordManager, f.name() + ": no record has " + found.shown +
                                                     " (status 4, " + recmgr::StatusMeaning(4) +
                                                     ")");
    f.Expect(s, "reading the record of " + found.shown);
    // Get Equal answers one record and does not say whether others share the value, so a key with
    // duplicates is walked from its start and the matches are counted. Three matches refuse the
    // change, one lets it through.
    if (one && found.d.spec.keys[static_cast<size_t>(o.key)].duplicates()) {
        std::vector<uint8_t> again = found.value;
        size_t same = 0;
        f.Expect(f.Each(o.key,
                        [&](std::span<const uint8_t>, std::span<const uint8_t> v) {
                            // v is as long as the file's longest key, so only the first
                            // found.value.size() bytes are compared: with keys of 4 and 10 bytes,
                            // a value of the 4-byte key is held against the first 4 of 10.
                            if (std::equal(found.value.begin(), found.value.end(), v.begin()))
                                ++same;
                            return true;
                        }),
                 "counting the records of " + found.shown);
        if (same > 1)
            throw Failure(exit_code::kError,
                          f.name() + ": " + std::to_string(same) + " records have " + found.shown +
                              " (a key with duplicates); name one record by a unique key. "
                              "Nothing was changed");
        // Each has moved the current record to wherever its walk ended. Update and Delete work on
        // the current record, so it must be found again before returning.
        f.Expect(f.GetEqual(o.key, again, found.record), "reading the record of " + found.shown);
    }
    return found;
}

// Without `fields` exactly two operands are taken; with it at least three, so an update that names
// no change is refused.
void NeedRecordOperands(const Options& o, const char* usage, bool fields) {
    if (fields ? o.operands.size() < 3 : o.operands.size() != 2)
        throw Failure(exit_code::kUsage, std::string("usage: vexrec ") + usage);
}

// Sixteen bytes a line: the position of the first, counted from 1, the bytes in hex, then the same
// bytes as text with a dot for whatever is not printable ASCII. A 20-byte record gives lines that
// start at 1 and 17.
std::string HexView(std::span<const uint8_t> record) {
    std::string out;
    char line[128];
    for (size_t at = 0; at < record.size(); at += 16) {
        std::string hex, text;
        for (size_t i = at; i < at + 16; ++i) {
            if (i < record.size()) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X ", record[i]);
                hex += b;
                const char c = static_cast<char>(record[i]);
                text +=
                    record[i] >= 0x20 && record[i] < 0x7F ? std::string(1, c) : std::string(1, '.');
            } else {
                // Blanks as wide as a byte's hex keep the text column in place on a short last
                // line.
                hex += "   ";
            }
        }
        std::snprintf(line, sizeof line, "%5zu  %s %s\n", at + 1, hex.c_str(), text.c_str());
        out += line;
    }
    return out;
}

void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // The flush makes a write error, such as a full disk, show here, where it can still become a
    // Failure, rather than at exit.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_code::kError, "cannot write to standard output");
}

}  // namespace

int GetCommand(const Options& o) {
    NeedRecordOperands(o, "get FILE --key N VALUE [--layout L [--format csv|jsonl|table]]", false);
    // Without --format a terminal gets the table, and a pipe or a file gets csv.
    std::string format = o.format.empty() ? (isatty(STDOUT_FILENO) ? "table" : "csv") : o.format;
    if (format != "csv" && format != "jsonl" && format != "table")
        throw Failure(exit_code::kUsage, "the format is csv, jsonl or table, not '" + format + "'");
    if (!o.format.empty() && o.layout.empty())
        throw Failure(exit_code::kUsage, "--format decodes fields: it needs --layout LAYOUT");
    std::optional<FieldLayout> layout;
    if (!o.layout.empty()) layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, true, layout ? &*layout : nullptr, false);
    // Every record of the value, in the key's order (more than one in a key with duplicates).
    std::vector<std::vector<uint8_t>> records = {found.record};
    // The walk meets the record Find returned as well, so the list starts again empty; otherwise
    // that record would appear twice.
    if (found.d.spec.keys[static_cast<size_t>(o.key)].duplicates()) {
        records.clear();
        f.Expect(f.Each(o.key,
                        [&](std::span<const uint8_t> r, std::span<const uint8_t> v) {
                            if (std::equal(found.value.begin(), found.value.end(), v.begin()))
                                records.emplace_back(r.begin(), r.end());
                            return true;
                        }),
                 "reading the records of " + found.shown);
    }
    std::string out;
    if (!layout) {
        for (const auto& r : records)
            out += (out.empty() ? "" : "\n") + HexView(r);
        Print(out);
        return exit_code::kDone;
    }
    std::vector<std::string> names;
    size_t widest = 0;
    for (const Field& field : layout->fields) {
        names.push_back(field.name);
        widest = std::max(widest, field.name.size());
    }
    if (format == "csv") out += CsvLine(names);
    for (const auto& r : records) {
        std::vector<std::string> values;
        for (const Field& field : layout->fields)
            values.push_back(FieldText(field, r));
        if (format == "csv") {
            out += CsvLine(values);
        } else if (format == "jsonl") {
            // ordered_json keeps the keys in the order they are added, here the layout's; plain
            // json would sort them by name.
            nlohmann::ordered_json line;
            for (size_t i = 0; i < values.size(); ++i)
                line[names[i]] = TypedValue(layout->fields[i], values[i]);
            out += line.dump() + "\n";
        } else {
            if (&r != &records.front()) out += "\n";
            // Values start in one column, two blanks after the longest name: with a longest name
            // of 7 characters, a name of 4 gets 7 - 4 + 2 = 5 blanks.
            for (size_t i = 0; i < values.size(); ++i)
                out += names[i] + std::string(widest - names[i].size() + 2, ' ') + values[i] + "\n";
        }
    }
    Print(out);
    return exit_code::kDone;
}

int UpdateCommand(const Options& o) {
    NeedRecordOperands(o, "update FILE --key N VALUE --layout LAYOUT FIELD=TEXT...", true);
    if (o.layout.empty()) throw Failure(exit_code::kUsage, "update takes --layout LAYOUT");
    // The entries of `changes` point into this layout, which must stay alive and unchanged until
    // they have been applied.
    const FieldLayout layout = LoadLayout(o.layout);
    // The changes, read before the file is opened: each names a field of the layout.
    std::vector<std::pair<const Field*, std::string>> changes;
    for (size_t i = 2; i < o.operands.size(); ++i) {
        const std::string& change = o.operands[i];
        // The first equals sign divides the operand, so the text may hold more of them: "A=B=C"
        // sets field A to "B=C", and "A=" gives it an empty text.
        const size_t eq = change.find('=');
        const Field* field = nullptr;
        for (const Field& f : layout.fields)
            if (eq != std::string::npos && f.name == change.substr(0, eq)) field = &f;
        if (!field)
            throw Failure(exit_code::kUsage,
                          "'" + change + "' is not FIELD=TEXT for a field of the layout");
        changes.emplace_back(field, change.substr(eq + 1));
    }
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, false, &layout, true);
    // The changes go into a copy in the order given, a later one for the same field over an
    // earlier one. The file is not written until all of them have fitted.
    std::vector<uint8_t> record = found.record;
    for (const auto& [field, text] : changes)
        if (const std::string wrong = SetField(*field, text, record); !wrong.empty())
            throw Failure(exit_code::kError,
                          "field " + field->name + ": " + wrong + "; nothing was changed");
    // The whole record as its layout has it: every field's value can be written back as it is.
    for (const Field& field : layout.fields) {
        // A fresh copy for each field, so that a difference found below is that field's own.
        // Fields the user did not name are tested too, which can show that the layout does not
        // match the record.
        std::vector<uint8_t> again = record;
        // A field fails either because SetField refuses its own text or because it writes other
        // bytes than were there; only the first gives a reason to put in brackets.
        if (const std::string wrong = SetField(field, FieldText(field, record), again);
            !wrong.empty() || again != record)
            throw Failure(exit_code::kError,
                          "field " + field.name + ": the record's value does not fit the layout" +
                              (wrong.empty() ? "" : " (" + wrong + ")") + "; nothing was changed");
    }
    std::vector<uint8_t> value(std::max<size_t>(found.value.size(), 1));
    // Works on the record Find left current, so no other read through `f` may come in between.
    const Status s = f.Update(o.key, record, value);
    if (s == Status::kDuplicateKey)
        throw Failure(exit_code::kRecordManager,
                      f.name() +
                          ": the changed record has a value that another record holds in a "
                          "unique key; nothing was changed (status 5)");
    if (s == Status::kKeyNotModifiable)
        throw Failure(exit_code::kRecordManager,
                      f.name() +
                          ": the change would alter a key that may not change; nothing "
                          "was changed (status 10)");
    f.Expect(s, "updating the record of " + found.shown + " (nothing was changed)");
    Print("updated the record of " + found.shown + " in " + f.name() + "\n");
    return exit_code::kDone;
}

// The layout serves only to write the key's value as stored; the delete itself takes the record
// that Find left current.
int DeleteCommand(const Options& o) {
    NeedRecordOperands(o, "delete FILE --key N VALUE [--layout LAYOUT]", false);
    std::optional<FieldLayout> layout;
    if (!o.layout.empty()) layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, false, layout ? &*layout : nullptr, true);
    f.Expect(f.Delete(o.key), "deleting the record of " + found.shown + " (nothing was changed)");
    Print("deleted the record of " + found.shown + " from " + f.name() + "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
