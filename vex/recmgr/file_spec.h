// The description of a record-manager file: its record length, page size and keys, as Create
// receives it in the data buffer and Stat hands it back. In the record manager's comments and
// documents "description" (or "file specification", its name in the stored table file_spec)
// means a FileSpec; file_description.h is how both storages keep one.
//
// Create's buffer is a 16-byte file specification followed by one 16-byte specification per key
// segment (words little-endian):
//   file:    record length (0), page size (2), number of keys (4), not used (6, 4 bytes),
//            file flags (10), reserved (12), pages to preallocate (14)
//   segment: key position from 1 (0), key length (2), key flags (4), not used (6, 4 bytes),
//            extended key type (10), null value (11), reserved (12, 4 bytes)
// A key is one or more segments; flag 16 on a segment says that another segment of the same key
// follows. A key's value is the concatenation of its segments' bytes, compared byte by byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vex/pc/api.h"
#include "vex/recmgr/status.h"

namespace vex::recmgr {

namespace key_flag {
inline constexpr uint16_t kDuplicates = 1, kModifiable = 2, kBinary = 4, kNullKey = 8,
                          kSegmented = 16, kAlternateCollating = 32, kDescending = 64,
                          kSupplemental = 128, kExtendedType = 256;
}

struct VEX_API KeySegment {
    uint16_t position = 1;  // counted from 1
    uint16_t length = 0;
    uint16_t flags = 0;
    uint8_t extended_type = 0;
    uint8_t null_value = 0;
};

struct VEX_API KeySpec {
    std::vector<KeySegment> segments;

    bool duplicates() const { return segments.front().flags & key_flag::kDuplicates; }
    bool modifiable() const { return segments.front().flags & key_flag::kModifiable; }
    // Total length of the key's value.
    uint16_t length() const;
    // The key's value taken from a record (the concatenated segments).
    void Extract(std::span<const uint8_t> record, std::span<uint8_t> out) const;
    bool SameValue(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
};

struct VEX_API FileSpec {
    uint16_t record_length = 0;
    uint16_t page_size = 0;
    uint16_t file_flags = 0;
    uint16_t preallocate = 0;
    std::vector<KeySpec> keys;

    static constexpr size_t kHeaderSize = 16, kSegmentSize = 16;
    static constexpr int kMaxSegments = 24;

    size_t segment_count() const;
    // The bytes Stat hands back: the Create layout with the record count in the file
    // specification's unused bytes and each key's number of distinct values in its segments'.
    size_t EncodedSize() const { return kHeaderSize + kSegmentSize * segment_count(); }
    void Encode(std::span<uint8_t> out, uint32_t records,
                std::span<const uint32_t> distinct_per_key) const;
};

// Whether two descriptions keep records alike: the same record length and the same keys, segment
// by segment (position, length, flags, extended type). Page size, file flags and pages to
// preallocate may differ; they do not change what a record or a key value is.
VEX_API bool SameRecordsAndKeys(const FileSpec& a, const FileSpec& b);

// Reads and checks a Create buffer. Answers kOk and fills `spec`, or the status of the first
// fault: 22 buffer too short, 24 page size, 28 record length, 26 number of keys, 27 key
// position, 29 key length, 45 key flags this engine does not keep.
VEX_API Status ParseFileSpec(std::span<const uint8_t> buffer, FileSpec& spec);

}  // namespace vex::recmgr
