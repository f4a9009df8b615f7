// A record-manager file's description as values: record length, page size, file flags and keys
// made of segments, the way a program states them, never as bytes packed by hand.
//
// CreateBuffer lays a description out as the data buffer of the Create operation; ReadStat
// reads the buffer the Stat operation hands back into a description again (and the record
// count). A key is one or more segments, its value their bytes joined; the flag that says
// "another segment of this key follows" (key_flag::kSegmented) is set and cleared by these two
// themselves, so a description never carries it. Whether a description is acceptable is for
// the record manager's Create to say (its status), so that one set of rules holds however a
// file is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::btrieve {

// Key flags, per segment. Every segment of a key must agree on kDuplicates and kModifiable.
namespace key_flag {
// The flag values; kSegmented is the layout's own (see above).
inline constexpr uint16_t kDuplicates = 1, kModifiable = 2, kBinary = 4, kNullKey = 8,
                          kSegmented = 16, kAlternateCollating = 32, kDescending = 64,
                          kSupplemental = 128, kExtendedType = 256;
}  // namespace key_flag

// One segment: `length` bytes of the record from `position` (counted from 1).
struct VEX_API SegmentLayout {
    // The segment's first byte in the record, counted from 1, and its number of bytes.
    uint16_t position = 1;
    uint16_t length = 0;
    uint16_t flags = 0;         // key_flag values
    uint8_t extended_type = 0;  // with key_flag::kExtendedType: 0, a string
    // With key_flag::kNullKey: the byte that makes a key value null.
    uint8_t null_value = 0;

    bool operator==(const SegmentLayout&) const = default;
};

// One key: its segments in order; its value is their bytes joined.
struct VEX_API KeyLayout {
    // At least one segment.
    std::vector<SegmentLayout> segments;

    bool operator==(const KeyLayout&) const = default;
};

// A whole file's description.
struct VEX_API FileLayout {
    // Bytes per record: at least 4, at most the page size less 6.
    uint16_t record_length = 0;
    uint16_t page_size = 1024;  // 512 to 4096, a multiple of 512
    // The file's flags, kept as given.
    uint16_t file_flags = 0;
    uint16_t preallocate = 0;  // pages to preallocate
    // Keys 0, 1, ...: at least one, at most 24 segments in all.
    std::vector<KeyLayout> keys;

    bool operator==(const FileLayout&) const = default;
};

// The sizes of the Create and Stat layouts: a 16-byte file part, then 16 bytes per segment.
inline constexpr size_t kFileSpecSize = 16, kSegmentSpecSize = 16;

// Create's data buffer for `layout` (words little-endian): record length, page size, number of
// keys, four unused bytes, file flags, two reserved bytes, pages to preallocate; then per
// segment position, length, flags, four unused bytes, extended type, null value, four reserved
// bytes. Unused and reserved bytes are 0.
VEX_API std::string CreateBuffer(const FileLayout& layout);

// The description in a buffer Stat handed back (the Create layout with the record count in the
// file part's unused bytes), or nothing when the buffer is too short for the keys it announces.
// `records`, when given, receives the record count.
VEX_API std::optional<FileLayout> ReadStat(std::string_view buffer, uint32_t* records = nullptr);

}  // namespace vex::btrieve
