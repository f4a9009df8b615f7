/*
 * Converts between a file description and the byte buffers of Create and Stat. Both directions
 * walk the same offsets, a file part and then one fixed-size block per segment, and reach the
 * numbers through PutWord and Word, so a change to one side's offsets needs the same change on the
 * other. Neither side judges the values; only a buffer that ends too early is turned down.
 */
#include "vex/btrieve/file_layout.h"

namespace vex::btrieve {
namespace {

void PutWord(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The casts to uint8_t matter where char is signed: a low byte of 0x80 would otherwise extend its
// sign over the high byte.
uint16_t Word(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                 (static_cast<uint8_t>(b[at + 1]) << 8));
}

}  // namespace

std::string CreateBuffer(const FileLayout& layout) {
    size_t segments = 0;
    for (const KeyLayout& key : layout.keys)
        segments += key.segments.size();
    // Sized once and zero-filled, so bytes not written below stay 0; one key of one segment gives
    // 16 + 16 = 32 bytes.
    std::string b(kFileSpecSize + kSegmentSpecSize * segments, '\0');
    PutWord(b, 0, layout.record_length);
    PutWord(b, 2, layout.page_size);
    PutWord(b, 4, static_cast<uint16_t>(layout.keys.size()));
    PutWord(b, 10, layout.file_flags);
    PutWord(b, 14, layout.preallocate);
    size_t at = kFileSpecSize;
    for (const KeyLayout& key : layout.keys) {
        for (size_t i = 0; i < key.segments.size(); ++i) {
            const SegmentLayout& s = key.segments[i];
            const bool more = i + 1 < key.segments.size();
            PutWord(b, at, s.position);
            PutWord(b, at + 2, s.length);
            // The caller's own kSegmented bit is dropped and set by place: two segments with flags
            // 2 are written as 18, then 2.
            PutWord(b, at + 4,
                    static_cast<uint16_t>((s.flags & ~key_flag::kSegmented) |
                                          (more ? key_flag::kSegmented : 0)));
            b[at + 10] = static_cast<char>(s.extended_type);
            b[at + 11] = static_cast<char>(s.null_value);
            at += kSegmentSpecSize;
        }
    }
    return b;
}

std::optional<FileLayout> ReadStat(std::string_view buffer, uint32_t* records) {
    if (buffer.size() < kFileSpecSize) return std::nullopt;
    FileLayout layout;
    layout.record_length = Word(buffer, 0);
    layout.page_size = Word(buffer, 2);
    const uint16_t keys = Word(buffer, 4);
    layout.file_flags = Word(buffer, 10);
    layout.preallocate = Word(buffer, 14);
    // The low word comes first: 4464 at 6 and 1 at 8 make 70000. It is stored before the keys are
    // checked, so it may be set although nothing is returned.
    if (records) *records = Word(buffer, 6) | (static_cast<uint32_t>(Word(buffer, 8)) << 16);
    size_t at = kFileSpecSize;
    for (uint16_t k = 0; k < keys; ++k) {
        KeyLayout key;
        for (bool more = true; more; at += kSegmentSpecSize) {
            if (buffer.size() < at + kSegmentSpecSize) return std::nullopt;
            SegmentLayout s;
            s.position = Word(buffer, at);
            s.length = Word(buffer, at + 2);
            const uint16_t flags = Word(buffer, at + 4);
            more = flags & key_flag::kSegmented;
            s.flags = flags & ~key_flag::kSegmented;
            s.extended_type = static_cast<uint8_t>(buffer[at + 10]);
            s.null_value = static_cast<uint8_t>(buffer[at + 11]);
            key.segments.push_back(s);
        }
        layout.keys.push_back(std::move(key));
    }
    return layout;
}

}  // namespace vex::btrieve
