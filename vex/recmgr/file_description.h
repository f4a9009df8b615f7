// A file's description as both storages keep it: one row of the file's numbers (record length,
// page size, file flags, pages to preallocate) and one row per key segment (key number,
// segment number, position, length, flags, extended type, null value), in tables of their own.
// This module holds the statements that read those rows in either storage, turns the rows into
// a FileSpec and checks them, the same way for both: what Open reads must be a description that
// Create could have been given, or the file is damaged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vex/recmgr/file_spec.h"

namespace vex::recmgr {

// The rows as read: a value is empty where the stored one is NULL or not an integer.
struct DescriptionRows {
    using Value = std::optional<int64_t>;
    std::vector<std::array<Value, 4>> file;      // record_length, page_size, file_flags,
                                                 // preallocate
    std::vector<std::array<Value, 7>> segments;  // in the order of key_number, segment
};

// The statements that read the rows, with the columns in the order of DescriptionRows.
namespace description_sql {
inline constexpr const char* kSqliteFile =
    "SELECT record_length, page_size, file_flags, preallocate FROM file_spec";
inline constexpr const char* kSqliteSegments =
    "SELECT key_number, segment, position, length, flags, extended_type, null_value"
    " FROM key_segments ORDER BY key_number, segment";
// $1: the file's id.
inline constexpr const char* kServerFile =
    "SELECT record_length, page_size, file_flags, preallocate FROM recmgr_files WHERE id = $1";
inline constexpr const char* kServerSegments =
    "SELECT key_number, segment, position, length, flags, extended_type, null_value"
    " FROM recmgr_key_segments WHERE file_id = $1 ORDER BY key_number, segment";
}  // namespace description_sql

// Turns the rows into `spec` and checks them: exactly one file row; every value an integer of
// its range (words 0-65535, the extended type and null value 0-255); the segments numbered
// from 0 without a gap within each key and the keys from 0; flag 16 on every segment but a
// key's last; and the whole what Create accepts (page size, record length, number of keys and
// segments, positions and lengths, key flags). Answers true, or false with `fault` saying in
// words what is wrong ("key 1 segment 0: extended type 300 out of range").
bool DecodeDescription(const DescriptionRows& rows, FileSpec& spec, std::string& fault);

// The rows that keep `spec` (file row first): what both storages write at Create.
DescriptionRows EncodeDescription(const FileSpec& spec);

}  // namespace vex::recmgr
