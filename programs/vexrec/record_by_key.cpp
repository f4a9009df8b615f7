/*
 * Finds the record a command line names by a key number and a value. The value's text is split
 * into the key's segments, set into a blank record, and taken out again as key bytes, which the
 * file is then searched for. A caller that will change the record can ask that it be the only one
 * with that value. NeedRecordOperands has to run before Find, which reads the second operand
 * unchecked.
 */
#include "programs/vexrec/record_by_key.h"

#include <algorithm>

#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// A key of one segment keeps its text whole, commas included. Otherwise every comma divides:
// "A,,B" gives three parts, the middle one empty, and no part can hold a comma itself.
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
    // `key` is used as an index unchecked; Find calls ExpectKey first.
    const recmgr::KeySpec& k = spec.keys[static_cast<size_t>(key)];
    const std::vector<std::string> parts = Split(text, k.segments.size());
    if (parts.size() != k.segments.size())
        throw Failure(exit_code::kUsage, "key " + std::to_string(key) + " has " +
                                             std::to_string(k.segments.size()) +
                                             " segments: give its value as that many parts "
                                             "separated by commas");
    // Built as a full record so that SetField and Extract can both work at the segments' own
    // positions; bytes outside the segments do not reach the key value.
    std::vector<uint8_t> record(spec.record_length, ' ');
    for (size_t i = 0; i < parts.size(); ++i) {
        const recmgr::KeySegment& s = k.segments[i];
        Field field{.name = "segment " + std::to_string(i + 1) + " of key " + std::to_string(key),
                    .position = s.position,
                    .length = s.length,
                    .type = Field::Type::kText};
        // A layout field replaces the plain text one only when position and length both agree, so
        // that the part is encoded by the field's type. A field that merely overlaps the segment
        // is passed over.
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

}  // namespace

Found Find(RecordFile& f, const Options& o, bool read_only, const FieldLayout* layout, bool one) {
    Found found;
    f.Expect(f.Open(read_only), "opening it");
    f.Expect(f.Stat(found.d), "reading its description");
    ExpectKey(f, found.d, o.key);
    if (layout && layout->Span() > found.d.spec.record_length)
        throw Failure(exit_code::kError, "the layout reaches byte " +
                                             std::to_string(layout->Span()) + ", past the " +
                                             std::to_string(found.d.spec.record_length) +
                                             "-byte records of " + f.name());
    const std::string& text = o.operands[1];
    found.value = KeyValue(found.d.spec, o.key, text, layout);
    found.shown = "key " + std::to_string(o.key) + " '" + text + "'";
    // A copy is handed to GetEqual, so that found.value stays what the count below compares with.
    std::vector<uint8_t> value = found.value;
    const Status s = f.GetEqual(o.key, value, found.record);
    if (s == Status::kKeyNotFound)
        throw Failure(exit_code::kRecordManager, f.name() + ": no record has " + found.shown +
                                                     " (status 4, " + recmgr::StatusMeaning(4) +
                                                     ")");
    f.Expect(s, "reading the record of " + found.shown);
    // Needed only for a key that allows duplicates. The walk goes through the whole key, as the
    // function always returns true, so its time grows with the file, and the message can give the
    // full number.
    if (one && found.d.spec.keys[static_cast<size_t>(o.key)].duplicates()) {
        std::vector<uint8_t> again = found.value;
        size_t same = 0;
        f.Expect(f.Each(o.key,
                        [&](std::span<const uint8_t>, std::span<const uint8_t> v) {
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
        // Read again because the walk has been over other records since; the last read is then of
        // the record that is returned.
        f.Expect(f.GetEqual(o.key, again, found.record), "reading the record of " + found.shown);
    }
    return found;
}

// With `fields` there must be a file, a value and at least one FIELD=TEXT, so three or more;
// otherwise exactly the file and the value. The N of --key is the option's own and is not counted.
void NeedRecordOperands(const Options& o, const char* usage, bool fields) {
    if (fields ? o.operands.size() < 3 : o.operands.size() != 2)
        throw Failure(exit_code::kUsage, std::string("usage: vexrec ") + usage);
}

}  // namespace vex::vexrec
