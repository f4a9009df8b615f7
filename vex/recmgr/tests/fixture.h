// Shared pieces of the record manager's tests: a temporary folder, Create buffers, records.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::recmgr::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "recmgr-XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

struct Segment {
    uint16_t position, length, flags;
    uint8_t extended_type = 0;
};

// A Create buffer: the file specification and one entry per key segment.
inline Bytes SpecBuffer(uint16_t record_length, uint16_t page_size, uint16_t keys,
                        const std::vector<Segment>& segments) {
    Bytes b(16 + 16 * segments.size(), 0x20);
    auto word = [&b](size_t at, uint16_t v) {
        b[at] = v & 0xFF;
        b[at + 1] = v >> 8;
    };
    word(0, record_length);
    word(2, page_size);
    word(4, keys);
    word(10, 0);
    word(12, 0);
    word(14, 0);
    for (size_t i = 0; i < segments.size(); ++i) {
        size_t at = 16 + 16 * i;
        word(at, segments[i].position);
        word(at + 2, segments[i].length);
        word(at + 4, segments[i].flags);
        b[at + 10] = segments[i].extended_type;
        b[at + 11] = 0;
    }
    return b;
}

// The customer file: 48-byte records, one unique modifiable 30-byte key at the start.
inline Bytes CustomerSpec() {
    return SpecBuffer(48, 1536, 1, {{1, 30, 2}});
}

// A 48-byte customer record: name (30), phone (10), reference (8), blank-filled.
inline Bytes Customer(std::string_view name, std::string_view phone = "",
                      std::string_view ref = "") {
    Bytes r(48, ' ');
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 30), r.begin());
    std::copy(phone.begin(), phone.begin() + std::min<size_t>(phone.size(), 10), r.begin() + 30);
    std::copy(ref.begin(), ref.begin() + std::min<size_t>(ref.size(), 8), r.begin() + 40);
    return r;
}

// A name with a number behind it.
inline std::string Numbered(std::string prefix, int i) {
    prefix += std::to_string(i);
    return prefix;
}

// The record count that Stat reports for an open file.
inline uint32_t StatRecords(Engine& e, std::span<uint8_t, 128> position) {
    Bytes stat(64);
    uint16_t length = 64;
    EXPECT_EQ(e.Stat(position, stat, length), Status::kOk);
    return stat[6] | (stat[7] << 8) | (stat[8] << 16) | (uint32_t{stat[9]} << 24);
}

// How many records the file holds: the engine opens it, asks Stat and closes it again.
inline uint32_t RecordCount(Engine& e, const std::string& file) {
    std::array<uint8_t, 128> position{};
    EXPECT_EQ(e.Open(position, ToBytes(file), 0), Status::kOk);
    const uint32_t records = StatRecords(e, position);
    e.Close(position);
    return records;
}

inline std::string Text(std::span<const uint8_t> b) {
    return std::string(b.begin(), b.end());
}

// The engine calls with the buffers the engine tests use most: names padded as a key buffer
// holds them, a key buffer of 255 blanks, a data buffer of `record_length`.
class EngineCalls {
  protected:
    Status Create(Engine& e, const std::string& path, const Bytes& spec, int key_number = -1) {
        return e.Create(ToBytes(path), spec, key_number);
    }
    Status Open(Engine& e, const std::string& path, std::span<uint8_t, 128> block, int mode = 0) {
        return e.Open(block, ToBytes(path + "   "), mode);
    }
    Status Insert(Engine& e, std::span<uint8_t, 128> block, const Bytes& record, int key = 0) {
        Bytes key_buffer(255, ' ');
        return e.Insert(block, record, key_buffer, key);
    }
    // A Get that hands back the record (empty on failure) and its status.
    Status Get(Engine& e, uint16_t op, std::span<uint8_t, 128> block, Bytes& record, int key = 0,
               Bytes key_buffer = Bytes(255, ' ')) {
        Request r;
        r.operation = op;
        r.position = block;
        Bytes data(record_length, 0);
        r.data = data;
        r.data_length = record_length;
        r.key = key_buffer;
        r.key_number = static_cast<int8_t>(key);
        Status s = e.Call(r);
        record = s == Status::kOk ? data : Bytes{};
        return s;
    }

    uint16_t record_length = 48;
};

}  // namespace vex::recmgr::testing
