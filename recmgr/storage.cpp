/*
 * Hands each caller its own new SQLite storage, owned by the caller.
 */
#include "recmgr/storage.h"

#include "recmgr/sqlite_storage.h"

namespace vex::recmgr {

std::unique_ptr<Storage> MakeStorage() {
    return std::make_unique<SqliteStorage>();
}

}  // namespace vex::recmgr
