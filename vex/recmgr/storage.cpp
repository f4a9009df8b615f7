/*
 * Supplies bulk loading and ordered reading on top of single-record Insert and Find, and picks the
 * storage from the environment. The two loops turn the end-of-file status that stops them into
 * success. MakeStorage and StorageLocation test the same variable in the same way, an empty value
 * counting as unset, and must go on agreeing.
 */
#include "vex/recmgr/storage.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::recmgr {

Status StoredFile::InsertAll(const RecordSource& next, uint64_t& count) {
    count = 0;
    std::span<const uint8_t> record;
    for (;;) {
        Status s = next(record);
        if (s == Status::kEndOfFile) return Status::kOk;
        // Counted before the record is stored, so a failure on the third record leaves count at 3,
        // not 2.
        ++count;
        int64_t id = 0;
        if (s == Status::kOk) s = Insert(record, id);
        if (s != Status::kOk) return s;
    }
}

Status StoredFile::ReadAll(int key, const RecordVisitor& each) {
    const FileSpec& s = spec();
    std::vector<uint8_t> record(s.record_length), value(s.keys[key].length());
    int64_t id = 0;
    Status status = Find(key, Seek::kFirst, {}, 0, record, id);
    while (status == Status::kOk) {
        if (!each(record)) return Status::kOk;
        s.keys[key].Extract(record, value);
        // Value and address together mark the place, so duplicates of one value are neither
        // skipped nor read twice.
        status = Find(key, Seek::kAfter, value, id, record, id);
    }
    return status == Status::kEndOfFile ? Status::kOk : status;
}

std::unique_ptr<Storage> MakeStorage() {
    if (const char* server = std::getenv(kServerVariable); server && *server)
        return std::make_unique<PgStorage>(PgOptions{.server = server});
    return std::make_unique<SqliteStorage>();
}

std::string StorageLocation() {
    if (const char* server = std::getenv(kServerVariable); server && *server) {
        std::string where = std::string("on the server that ") + kServerVariable + " names";
        const std::string_view setting(server);
        const bool service = setting.find_first_of("=:/ '\"\\") == std::string_view::npos;
        if (service) where += " (service '" + std::string(setting) + "')";
        return where;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return "in " + (error ? std::string("the current folder") : folder.string());
}

}  // namespace vex::recmgr
