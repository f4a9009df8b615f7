// The change tags by which a change whose answer was lost with its session is settled (the
// design notes in pg_file.cpp say how): recmgr_changes(tag, record_id, at), one random 128-bit
// tag per change written in the change's own transaction.
#pragma once

#include <array>
#include <cstdint>

#include "vex/recmgr/pg/connection.h"

namespace vex::recmgr::pg {

// The tags of changes whose answer may not have reached the program.
inline constexpr const char* kChangesTable =
    "CREATE TABLE recmgr_changes (tag bytea PRIMARY KEY, record_id bigint,"
    " at timestamptz NOT NULL DEFAULT now())";
inline constexpr const char* kChangesTableIfMissing =
    "CREATE TABLE IF NOT EXISTS recmgr_changes (tag bytea PRIMARY KEY, record_id bigint,"
    " at timestamptz NOT NULL DEFAULT now())";

using Tag = std::array<uint8_t, 16>;

Tag NewTag();

// After a session was lost during a change tagged `tag`: the new session `c` writes the tag
// itself. 0 when the change was committed (`id`, when given, receives the record_id written
// with it), 2 when it can no longer be, or when the session is lost again (c.Lost() tells).
Status SettleTag(Connection& c, const Tag& tag, const PgOptions& options, int64_t* id);

// The previous change's tag removed and `tag` written with `record_id`, in the transaction
// under way: how an Update, a Delete and a load carry their tag.
Result WriteTag(Connection& c, const Tag& tag, int64_t record_id,
                std::span<const uint8_t> previous);

}  // namespace vex::recmgr::pg
