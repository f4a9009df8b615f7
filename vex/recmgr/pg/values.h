// What goes to the server and comes back, in libpq's terms: a statement's bound parameters
// (Params), its answer (Result, freed by its owner), the values read from a binary answer, and
// a failed answer as a record-manager status.
#pragma once

#include <libpq-fe.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "vex/recmgr/status.h"

namespace vex::recmgr::pg {

inline constexpr Oid kInt4 = 23, kInt8 = 20, kText = 25, kBytea = 17;

struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// Up to eight bound parameters: bytea and integers in binary, text as text.
class Params {
  public:
    Params& Bytes(std::span<const uint8_t> b) {
        // An empty bytea still needs a non-null pointer: a null one is SQL NULL.
        static const char kEmpty = 0;
        return Add(b.empty() ? &kEmpty : reinterpret_cast<const char*>(b.data()),
                   static_cast<int>(b.size()), 1, kBytea);
    }
    Params& Int8(int64_t v) {
        auto& buf = ints_[n_];
        for (int i = 0; i < 8; ++i)
            buf[i] = static_cast<char>(static_cast<uint64_t>(v) >> (56 - 8 * i));
        return Add(buf.data(), 8, 1, kInt8);
    }
    Params& Int4(int32_t v) {
        auto& buf = ints_[n_];
        for (int i = 0; i < 4; ++i)
            buf[i] = static_cast<char>(static_cast<uint32_t>(v) >> (24 - 8 * i));
        return Add(buf.data(), 4, 1, kInt4);
    }
    // Text goes as a NUL-terminated string that must outlive the call: a named string or a
    // literal, never a temporary.
    Params& Text(const std::string& s) { return Text(s.c_str()); }
    Params& Text(std::string&&) = delete;
    Params& Text(const char* s) { return Add(s, 0, 0, kText); }

    int n_ = 0;
    std::array<const char*, 8> values_{};
    std::array<int, 8> lengths_{}, formats_{};
    std::array<Oid, 8> types_{};

  private:
    Params& Add(const char* v, int length, int format, Oid type) {
        values_[n_] = v;
        lengths_[n_] = length;
        formats_[n_] = format;
        types_[n_] = type;
        ++n_;
        return *this;
    }
    std::array<std::array<char, 8>, 8> ints_{};
};

// An integer column of a binary result (int2, int4 or int8).
int64_t Int(const PGresult* r, int row, int column);
bool Bool(const PGresult* r, int row, int column);
// Whether a statement answered without an error.
bool Ok(const Result& r);

// A failed statement as a status. `busy` is what a lock wait past lock_timeout means for the
// operation at hand.
Status Map(const PGresult* r, Status busy);

// A value as a quoted literal of a connection string.
std::string Quote(const std::string& value);

}  // namespace vex::recmgr::pg
