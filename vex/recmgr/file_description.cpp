/*
 * Converts between a FileSpec and the rows of numbers that describe it, and refuses rows that do
 * not form a proper description. Decoding checks ranges first, then the numbering of keys and
 * segments, then the segment flags, and last encodes the result and runs it through ParseFileSpec.
 * Each stage relies on the one before it, and the first fault found ends the work. Encoding goes
 * the other way and numbers the rows as decoding expects them.
 */
#include "vex/recmgr/file_description.h"

#include <vector>

namespace vex::recmgr {
namespace {

// These names follow the order of the values in a row, since the range checks use one index for
// both. They appear in the fault text.
constexpr const char* kFileColumns[4] = {"record length", "page size", "file flags",
                                         "pages to preallocate"};
constexpr const char* kSegmentColumns[7] = {"key number", "segment number", "position",  "length",
                                            "flags",      "extended type",  "null value"};

// A value within 0..`most`, or a fault naming it.
bool InRange(const DescriptionRows::Value& v, int64_t most, const std::string& what,
             std::string& fault) {
    if (!v) {
        fault = what + ": not a number";
        return false;
    }
    if (*v < 0 || *v > most) {
        fault = what + " " + std::to_string(*v) + " out of range";
        return false;
    }
    return true;
}

}  // namespace

// `spec` is reset first and filled along the way, so after an answer of false it may hold part of
// a description and must not be used.
bool DecodeDescription(const DescriptionRows& rows, FileSpec& spec, std::string& fault) {
    spec = FileSpec{};
    if (rows.file.size() != 1) {
        fault = rows.file.empty() ? "no file description" : "more than one file description";
        return false;
    }
    // Checked before the casts below, which would otherwise cut a value silently: 65536 would
    // become 0.
    for (int i = 0; i < 4; ++i)
        if (!InRange(rows.file[0][i], 0xFFFF, kFileColumns[i], fault)) return false;
    spec.record_length = static_cast<uint16_t>(*rows.file[0][0]);
    spec.page_size = static_cast<uint16_t>(*rows.file[0][1]);
    spec.file_flags = static_cast<uint16_t>(*rows.file[0][2]);
    spec.preallocate = static_cast<uint16_t>(*rows.file[0][3]);

    for (const auto& row : rows.segments) {
        // The prefix needs both numbers. If either is missing it stays empty, and the range check
        // below then names the column that has no number.
        const std::string where =
            row[0] && row[1]
                ? "key " + std::to_string(*row[0]) + " segment " + std::to_string(*row[1]) + ": "
                : std::string();
        for (int i = 0; i < 7; ++i)
            if (!InRange(row[i], i >= 5 ? 0xFF : 0xFFFF, where + kSegmentColumns[i], fault))
                return false;
        const int64_t key = *row[0], index = *row[1];
        // A key begins only with its segment 0 and the next free key number. After the rows (0,0)
        // and (0,1), the row (1,0) adds key 1 and passes the check below. A row (1,1) adds nothing
        // and fails there, as does a repeated (0,0), because key 0 already has segments.
        if (key == static_cast<int64_t>(spec.keys.size()) && index == 0) spec.keys.emplace_back();
        if (spec.keys.empty() || key != static_cast<int64_t>(spec.keys.size()) - 1 ||
            index != static_cast<int64_t>(spec.keys.back().segments.size())) {
            fault = where + "out of sequence (keys and their segments are numbered from 0)";
            return false;
        }
        KeySegment s;
        s.position = static_cast<uint16_t>(*row[2]);
        s.length = static_cast<uint16_t>(*row[3]);
        s.flags = static_cast<uint16_t>(*row[4]);
        s.extended_type = static_cast<uint8_t>(*row[5]);
        s.null_value = static_cast<uint8_t>(*row[6]);
        spec.keys.back().segments.push_back(s);
    }
    if (spec.keys.empty()) {
        fault = "no key description";
        return false;
    }
    // Flag 16 says that another segment of the same key follows, and nothing else may.
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const auto& segments = spec.keys[k].segments;
        // In a key of two segments, segment 0 must carry the flag and segment 1 must not; a single
        // segment must not carry it either.
        for (size_t i = 0; i < segments.size(); ++i)
            if (((segments[i].flags & key_flag::kSegmented) != 0) != (i + 1 < segments.size())) {
                fault = "key " + std::to_string(k) + " segment " + std::to_string(i) +
                        (i + 1 < segments.size()
                             ? ": another segment follows, but flag 16 does not say so"
                             : ": flag 16 says another segment follows, but none does");
                return false;
            }
    }
    // Everything else as Create checks it, on the very bytes Create would have been given.
    if (spec.segment_count() > FileSpec::kMaxSegments) {
        fault = std::to_string(spec.segment_count()) + " key segments, more than " +
                std::to_string(FileSpec::kMaxSegments);
        return false;
    }
    std::vector<uint8_t> buffer(spec.EncodedSize());
    // A description has no records to count, hence the 0 and the empty list. `parsed` serves only
    // to get the status; the caller receives the `spec` built from the rows.
    spec.Encode(buffer, 0, {});
    FileSpec parsed;
    if (Status s = ParseFileSpec(buffer, parsed); s != Status::kOk) {
        fault = std::string("not a description Create accepts: ") + StatusMeaning(Code(s)) +
                " (status " + std::to_string(Code(s)) + ")";
        return false;
    }
    // Removes any text the caller's string held before, so success always comes with an empty
    // fault.
    fault.clear();
    return true;
}

// Key and segment numbers are the positions in the vectors, so they come out from 0 without gaps,
// as DecodeDescription requires. Nothing is checked here, and a key without segments leaves no
// row.
DescriptionRows EncodeDescription(const FileSpec& spec) {
    DescriptionRows rows;
    rows.file.push_back({spec.record_length, spec.page_size, spec.file_flags, spec.preallocate});
    for (size_t k = 0; k < spec.keys.size(); ++k)
        for (size_t i = 0; i < spec.keys[k].segments.size(); ++i) {
            const KeySegment& s = spec.keys[k].segments[i];
            rows.segments.push_back({static_cast<int64_t>(k), static_cast<int64_t>(i), s.position,
                                     s.length, s.flags, s.extended_type, s.null_value});
        }
    return rows;
}

}  // namespace vex::recmgr
