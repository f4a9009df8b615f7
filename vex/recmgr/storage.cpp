#include "vex/recmgr/storage.h"

#include <cstdlib>

#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::recmgr {

std::unique_ptr<Storage> MakeStorage() {
    if (const char* server = std::getenv(kServerVariable); server && *server)
        return std::make_unique<PgStorage>(PgOptions{.server = server});
    return std::make_unique<SqliteStorage>();
}

}  // namespace vex::recmgr
