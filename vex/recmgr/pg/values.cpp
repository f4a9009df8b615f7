#include "vex/recmgr/pg/values.h"

#include <string_view>

namespace vex::recmgr::pg {

// An integer column of a binary result (int2, int4 or int8).
int64_t Int(const PGresult* r, int row, int column) {
    const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, row, column));
    int length = PQgetlength(r, row, column);
    uint64_t v = 0;
    for (int i = 0; i < length; ++i)
        v = (v << 8) | p[i];
    if (length == 4) return static_cast<int32_t>(v);
    if (length == 2) return static_cast<int16_t>(v);
    return static_cast<int64_t>(v);
}

bool Bool(const PGresult* r, int row, int column) {
    return PQgetlength(r, row, column) == 1 && PQgetvalue(r, row, column)[0] != 0;
}

bool Ok(const Result& r) {
    if (!r) return false;
    ExecStatusType s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A failed statement as a status. `busy` is what a lock wait past lock_timeout means for the
// operation at hand.
Status Map(const PGresult* r, Status busy) {
    const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!field) return Status::kIoError;  // no answer from the server
    const std::string_view state(field);
    if (state == "23505") return Status::kDuplicateKey;                          // unique_violation
    if (state == "23514" || state == "23502") return Status::kDataBufferLength;  // check, not null
    if (state == "55P03" || state == "40001" || state == "40P01") return busy;   // lock, serialize
    if (state == "53100") return Status::kDiskFull;
    if (state == "42501" || state == "25006") return Status::kAccessDenied;  // privilege, read-only
    return Status::kIoError;
}

std::string Quote(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace vex::recmgr::pg
