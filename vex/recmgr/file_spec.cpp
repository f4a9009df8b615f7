/*
 * Turns a Create buffer into a checked FileSpec and a FileSpec back into the same byte layout,
 * with counts filled in. The two directions share the offsets, so a change to one must be matched
 * in the other. The key functions work on whole records through segment positions and check no
 * bounds themselves; they rely on the ranges that parsing enforces.
 */
#include "vex/recmgr/file_spec.h"

#include <algorithm>
#include <cstring>

namespace vex::recmgr {
namespace {

// The caller must have checked that two bytes exist at `at`.
uint16_t Word(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

void PutWord(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

// Low word first: 0x00012345 is stored as 45 23 01 00.
void PutLong(std::span<uint8_t> b, size_t at, uint32_t v) {
    PutWord(b, at, v & 0xFFFF);
    PutWord(b, at + 2, v >> 16);
}

// Flags whose comparison rules this engine does not implement: a file that needs them is
// refused at Create rather than kept in an order that differs from what was asked.
constexpr uint16_t kUnsupportedFlags = key_flag::kNullKey | key_flag::kAlternateCollating |
                                       key_flag::kDescending | key_flag::kSupplemental;

}  // namespace

// For parsed keys the sum cannot wrap: 24 segments of 255 bytes make 6120.
uint16_t KeySpec::length() const {
    uint16_t total = 0;
    for (const KeySegment& s : segments)
        total += s.length;
    return total;
}

// `out` needs at least length() bytes. Segments are laid down in key order, not record order:
// (position 5, length 2) then (position 1, length 3) gives record bytes 4-5, then 0-2.
void KeySpec::Extract(std::span<const uint8_t> record, std::span<uint8_t> out) const {
    size_t at = 0;
    for (const KeySegment& s : segments) {
        std::memmove(out.data() + at, record.data() + s.position - 1, s.length);  // may overlap
        at += s.length;
    }
}

// Both arguments are whole records, not extracted key values.
bool KeySpec::SameValue(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
    for (const KeySegment& s : segments)
        if (std::memcmp(a.data() + s.position - 1, b.data() + s.position - 1, s.length) != 0)
            return false;
    return true;
}

size_t FileSpec::segment_count() const {
    size_t n = 0;
    for (const KeySpec& k : keys)
        n += k.segments.size();
    return n;
}

void FileSpec::Encode(std::span<uint8_t> out, uint32_t records,
                      std::span<const uint32_t> distinct_per_key) const {
    // Leaves the reserved bytes zero; `out` must hold EncodedSize() bytes.
    std::fill(out.begin(), out.begin() + EncodedSize(), 0);
    PutWord(out, 0, record_length);
    PutWord(out, 2, page_size);
    PutWord(out, 4, static_cast<uint16_t>(keys.size()));
    PutLong(out, 6, records);
    PutWord(out, 10, file_flags);
    PutWord(out, 14, preallocate);
    size_t at = kHeaderSize;
    for (size_t k = 0; k < keys.size(); ++k) {
        for (const KeySegment& s : keys[k].segments) {
            PutWord(out, at, s.position);
            PutWord(out, at + 2, s.length);
            PutWord(out, at + 4, s.flags);
            // Repeated in every segment of the key; a key without an entry gets 0.
            PutLong(out, at + 6, k < distinct_per_key.size() ? distinct_per_key[k] : 0);
            out[at + 10] = s.extended_type;
            out[at + 11] = s.null_value;
            at += kSegmentSize;
        }
    }
}

// Past the header size check `spec` is overwritten, so after a failure it may be partly filled.
// Bytes after the last segment are ignored.
Status ParseFileSpec(std::span<const uint8_t> buffer, FileSpec& spec) {
    if (buffer.size() < FileSpec::kHeaderSize) return Status::kDataBufferLength;
    spec = FileSpec{};
    spec.record_length = Word(buffer, 0);
    spec.page_size = Word(buffer, 2);
    uint16_t key_count = Word(buffer, 4);
    spec.file_flags = Word(buffer, 10);
    spec.preallocate = Word(buffer, 14);

    // Checked before the record length, whose limit depends on it: a 512-byte page allows records
    // up to 506 bytes.
    if (spec.page_size < 512 || spec.page_size > 4096 || spec.page_size % 512 != 0)
        return Status::kPageSize;
    if (spec.record_length < 4 || spec.record_length > spec.page_size - 6)
        return Status::kRecordLength;
    if (key_count < 1 || key_count > FileSpec::kMaxSegments) return Status::kNumberOfKeys;

    size_t at = FileSpec::kHeaderSize;
    int segments = 0;
    for (uint16_t k = 0; k < key_count; ++k) {
        KeySpec key;
        bool more = true;
        while (more) {
            // Counts across all keys, which also ends a chain whose segments all carry the
            // segmented flag.
            if (++segments > FileSpec::kMaxSegments) return Status::kNumberOfKeys;
            if (buffer.size() < at + FileSpec::kSegmentSize) return Status::kDataBufferLength;
            KeySegment s;
            s.position = Word(buffer, at);
            s.length = Word(buffer, at + 2);
            s.flags = Word(buffer, at + 4);
            s.extended_type = buffer[at + 10];
            s.null_value = buffer[at + 11];
            at += FileSpec::kSegmentSize;

            if (s.length < 1 || s.length > 255) return Status::kKeyLength;
            // The sum is computed as int, so it cannot wrap. With 100-byte records, position 98
            // and length 3 ends at byte 100 and passes; length 4 is refused.
            if (s.position < 1 || s.position + s.length - 1 > spec.record_length)
                return Status::kKeyPosition;
            if (s.flags & kUnsupportedFlags) return Status::kInvalidKeyFlags;
            if ((s.flags & key_flag::kExtendedType) && s.extended_type != 0)
                return Status::kInvalidKeyFlags;
            // Every segment of a key must agree on duplicates and modifiability.
            if (!key.segments.empty() && ((s.flags ^ key.segments.front().flags) &
                                          (key_flag::kDuplicates | key_flag::kModifiable)))
                return Status::kInvalidKeyFlags;
            more = s.flags & key_flag::kSegmented;
            key.segments.push_back(s);
        }
        // Segments valid singly can still be too long together: 200 + 100 is refused.
        if (key.length() > 255) return Status::kKeyLength;
        spec.keys.push_back(std::move(key));
    }
    return Status::kOk;
}

// Key order counts: the same keys in another order differ. Null values are not compared.
bool SameRecordsAndKeys(const FileSpec& a, const FileSpec& b) {
    if (a.record_length != b.record_length || a.keys.size() != b.keys.size()) return false;
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const auto &x = a.keys[k].segments, &y = b.keys[k].segments;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].position != y[i].position || x[i].length != y[i].length ||
                x[i].flags != y[i].flags || x[i].extended_type != y[i].extended_type)
                return false;
    }
    return true;
}

}  // namespace vex::recmgr
