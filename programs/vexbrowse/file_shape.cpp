/*
 * Decodes the binary description of a file into its record length and keys, and compares a field
 * layout with the result. ReadShape refuses a segment that reaches outside the record, so
 * Key::Value can cut its pieces from a full-length record without a check of its own. LayoutMisfit
 * and KeyField then work on a shape that has passed those tests.
 */
#include "programs/vexbrowse/file_shape.h"

#include <fstream>
#include <sstream>

namespace vex::vexbrowse {

namespace {

constexpr size_t kHeader = 16, kSegmentSize = 16;
constexpr uint16_t kDuplicates = 1, kModifiable = 2, kSegmented = 16;

// Low byte first: bytes 2C 01 give 300. The caller makes sure that at + 1 is inside the buffer.
uint16_t Word(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

// The line of `path` whose first word is `name`, 0 when there is none.
int LineOf(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Cut before the first word is read, so a field name behind a '#' does not count as its
        // line.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string first;
        if (words >> first && first == name) return number;
    }
    return 0;
}

}  // namespace

uint16_t Key::length() const {
    uint16_t n = 0;
    for (const Segment& s : segments)
        n = static_cast<uint16_t>(n + s.length);
    return n;
}

// Segments (1, 2) and (5, 3) of the record "ABCDEFG" give "AB" + "EFG" = "ABEFG".
std::string Key::Value(const std::string& record) const {
    std::string value;
    for (const Segment& s : segments)
        value += record.substr(s.position - 1, s.length);
    return value;
}

std::optional<FileShape> ReadShape(const std::string& b) {
    if (b.size() < kHeader) return std::nullopt;
    FileShape shape;
    shape.record_length = Word(b, 0);
    const int keys = Word(b, 4);
    size_t at = kHeader;
    for (int k = 0; k < keys; ++k) {
        Key key;
        for (;;) {
            // Tested before each segment is read, so a wrong key count or a chain of segments
            // without an end stops at the buffer's end with no shape.
            if (at + kSegmentSize > b.size()) return std::nullopt;
            const uint16_t flags = Word(b, at + 4);
            key.segments.push_back({Word(b, at), Word(b, at + 2)});
            // The key's two properties come from its first segment; on later ones only the flag
            // that continues the key is looked at.
            if (key.segments.size() == 1) {
                key.duplicates = flags & kDuplicates;
                key.modifiable = flags & kModifiable;
            }
            at += kSegmentSize;
            if (!(flags & kSegmented)) break;
        }
        shape.keys.push_back(std::move(key));
    }
    if (shape.keys.empty() || shape.record_length == 0) return std::nullopt;
    // In a record of 48 bytes, position 45 with length 4 ends at byte 48 and passes; position 46
    // ends at 49 and is refused.
    for (const Key& key : shape.keys)
        for (const Segment& s : key.segments)
            if (s.position < 1 || s.length < 1 || s.position + s.length - 1 > shape.record_length)
                return std::nullopt;
    return shape;
}

std::string LayoutMisfit(const vexrec::FieldLayout& layout, const std::string& layout_name,
                         const FileShape& shape) {
    const std::string records = "the records hold " + std::to_string(shape.record_length);
    for (const vexrec::Field& f : layout.fields) {
        const int end = f.position + f.length - 1;
        if (end <= shape.record_length) continue;
        std::string where = layout_name;
        // The built-in layout has no file to search; a line number of 0 is left out of the
        // message.
        if (const int line = layout_name == "customer" ? 0 : LineOf(layout_name, f.name))
            where += ", line " + std::to_string(line);
        return where + ": field '" + f.name + "' ends at byte " + std::to_string(end) + "; " +
               records;
    }
    if (layout.Span() != shape.record_length)
        return layout_name + ": the fields end at byte " + std::to_string(layout.Span()) + "; " +
               records + " (a layout for another file?)";
    return {};
}

// A key of several segments has no single field, and a field that only overlaps the segment does
// not count. The pointer leads into `layout`.
const vexrec::Field* KeyField(const vexrec::FieldLayout& layout, const Key& key) {
    if (key.segments.size() != 1) return nullptr;
    for (const vexrec::Field& f : layout.fields)
        if (f.position == key.segments[0].position && f.length == key.segments[0].length) return &f;
    return nullptr;
}

}  // namespace vex::vexbrowse
