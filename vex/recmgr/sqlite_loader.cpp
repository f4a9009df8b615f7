// The SQLite library, opened at run time. The record manager's local storage calls the sqlite3
// functions as declared in <sqlite3.h>; they are defined here, each forwarding to the real one
// found with dlopen("libsqlite3.so.0") and dlsym on its first call. So a program is not linked
// with SQLite: its start binds none of SQLite's symbols and maps none of its pages, and a program
// that opens no local file (a menu, a program on the server) never loads it.
//
// When the library cannot be opened, standard error gets one line naming it and the Debian
// package that holds it, and every function answers as for a file that cannot be opened: no
// connection (an I/O error), no statement, no rows. The local storage then answers status 2 (an
// I/O error) for every file, as for a disk that cannot be read.
//
// Every sqlite3 function the record manager uses must be listed below (the programs do not link
// SQLite, so a function missing here is a link error): one VEX_SQLITE line each, with its result
// type, its parameters as in <sqlite3.h> (the compiler checks them against the header), the
// names passed on, and what it answers without the library (run_time_library.h holds what both
// loaders share).

// The definitions stay inside the library that holds them: never exported to (or interposing)
// a program's own SQLite.
#pragma GCC visibility push(hidden)
#include <sqlite3.h>
#pragma GCC visibility pop

#include "vex/recmgr/run_time_library.h"

namespace {

// A test builds this file again with a library name that does not exist.
#ifndef VEX_SQLITE_NAME
#define VEX_SQLITE_NAME "libsqlite3.so.0"
#endif
constexpr const char* kLibrary = VEX_SQLITE_NAME;

constexpr vex::recmgr::RunTimeLibrary kThis{
    kLibrary, "SQLite library",
    "local record-manager files cannot be opened. It comes with the Debian package libsqlite3-0."};

void* Symbol(const char* name) {
    return vex::recmgr::LibraryFunction<kThis>(name);
}

}  // namespace

#define VEX_SQLITE VEX_FORWARD

// Connections. Without the library no connection is made: the handle is null, which every
// caller checks before it uses one.
extern "C" int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
    static const auto fn =
        reinterpret_cast<decltype(&::sqlite3_open_v2)>(Symbol("sqlite3_open_v2"));
    if (!fn) {
        *db = nullptr;
        return SQLITE_IOERR;
    }
    return fn(filename, db, flags, vfs);
}
VEX_SQLITE(int, sqlite3_close, (sqlite3 * db), (db), SQLITE_OK)
VEX_SQLITE(int, sqlite3_extended_result_codes, (sqlite3 * db, int on), (db, on), SQLITE_OK)
VEX_SQLITE(int, sqlite3_busy_handler, (sqlite3 * db, int (*handler)(void*, int), void* arg),
           (db, handler, arg), SQLITE_OK)
VEX_SQLITE(int, sqlite3_system_errno, (sqlite3 * db), (db), 0)
VEX_SQLITE(const char*, sqlite3_errstr, (int rc), (rc), "the SQLite library cannot be loaded")
VEX_SQLITE(int, sqlite3_get_autocommit, (sqlite3 * db), (db), 1)
VEX_SQLITE(int, sqlite3_changes, (sqlite3 * db), (db), 0)
VEX_SQLITE(sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3 * db), (db), 0)

// Functions of a connection's own.
VEX_SQLITE(int, sqlite3_create_function_v2,
           (sqlite3 * db, const char* name, int arguments, int flags, void* data,
            void (*call)(sqlite3_context*, int, sqlite3_value**),
            void (*step)(sqlite3_context*, int, sqlite3_value**), void (*final)(sqlite3_context*),
            void (*destroy)(void*)),
           (db, name, arguments, flags, data, call, step, final, destroy), SQLITE_IOERR)
VEX_SQLITE(void*, sqlite3_user_data, (sqlite3_context * context), (context), nullptr)
VEX_SQLITE(int, sqlite3_value_type, (sqlite3_value * value), (value), SQLITE_NULL)
VEX_SQLITE(sqlite3_int64, sqlite3_value_int64, (sqlite3_value * value), (value), 0)
extern "C" void sqlite3_result_int64(sqlite3_context* context, sqlite3_int64 value) {
    static const auto fn =
        reinterpret_cast<decltype(&::sqlite3_result_int64)>(Symbol("sqlite3_result_int64"));
    if (fn) fn(context, value);
}

// Statements.
VEX_SQLITE(int, sqlite3_exec,
           (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
            char** error),
           (db, sql, callback, arg, error), SQLITE_IOERR)
VEX_SQLITE(int, sqlite3_prepare_v3,
           (sqlite3 * db, const char* sql, int bytes, unsigned int flags, sqlite3_stmt** statement,
            const char** tail),
           (db, sql, bytes, flags, statement, tail), SQLITE_IOERR)
VEX_SQLITE(int, sqlite3_step, (sqlite3_stmt * s), (s), SQLITE_IOERR)
VEX_SQLITE(int, sqlite3_reset, (sqlite3_stmt * s), (s), SQLITE_OK)
VEX_SQLITE(int, sqlite3_finalize, (sqlite3_stmt * s), (s), SQLITE_OK)
VEX_SQLITE(sqlite3*, sqlite3_db_handle, (sqlite3_stmt * s), (s), nullptr)
VEX_SQLITE(int, sqlite3_clear_bindings, (sqlite3_stmt * s), (s), SQLITE_OK)

// Parameters.
VEX_SQLITE(int, sqlite3_bind_blob,
           (sqlite3_stmt * s, int i, const void* bytes, int n, void (*destructor)(void*)),
           (s, i, bytes, n, destructor), SQLITE_IOERR)
VEX_SQLITE(int, sqlite3_bind_int64, (sqlite3_stmt * s, int i, sqlite3_int64 value), (s, i, value),
           SQLITE_IOERR)
VEX_SQLITE(int, sqlite3_bind_zeroblob, (sqlite3_stmt * s, int i, int n), (s, i, n), SQLITE_IOERR)

// Columns.
VEX_SQLITE(int, sqlite3_column_type, (sqlite3_stmt * s, int i), (s, i), SQLITE_NULL)
VEX_SQLITE(const void*, sqlite3_column_blob, (sqlite3_stmt * s, int i), (s, i), nullptr)
VEX_SQLITE(int, sqlite3_column_bytes, (sqlite3_stmt * s, int i), (s, i), 0)
VEX_SQLITE(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * s, int i), (s, i), 0)
VEX_SQLITE(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * s, int i), (s, i), nullptr)
