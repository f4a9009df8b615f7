// The PostgreSQL client library, opened at run time. The record manager's server storage calls
// the libpq functions as declared in <libpq-fe.h>; they are defined here, each forwarding to
// the real one found with dlopen("libpq.so.5") and dlsym on its first call. So a program is not
// linked with libpq and maps it (and what it pulls in: TLS, Kerberos, LDAP ...) only when it
// opens files on a server (RECMGR_SERVER set).
//
// When the library cannot be opened, standard error gets one line naming it and every function
// answers as for a connection that failed: no connection, a bad status, no result. The server
// storage then answers what it answers for a server that cannot be reached.
//
// Every libpq function the record manager uses must be listed below (the programs do not link
// libpq, so a function missing here is a link error): one VEX_LIBPQ line each, with its result
// type, its parameters as in <libpq-fe.h> (the compiler checks them against the header), the
// names passed on, and what it answers without the library (run_time_library.h holds what both
// loaders share).

// The definitions stay inside the library that holds them: never exported to (or interposing)
// a program's own libpq.
#pragma GCC visibility push(hidden)
#include <libpq-fe.h>
#pragma GCC visibility pop

#include "vex/recmgr/run_time_library.h"

namespace {

// A test builds this file again with a library name that does not exist.
#ifndef VEX_LIBPQ_NAME
#define VEX_LIBPQ_NAME "libpq.so.5"
#endif
constexpr const char* kLibrary = VEX_LIBPQ_NAME;

constexpr vex::recmgr::RunTimeLibrary kThis{
    kLibrary, "PostgreSQL client library",
    "files on the server named by RECMGR_SERVER cannot be opened."};

void* Symbol(const char* name) {
    return vex::recmgr::LibraryFunction<kThis>(name);
}

// What the text functions answer without the library: an empty text, never a null one.
char kNothing[] = "";

}  // namespace

#define VEX_LIBPQ VEX_FORWARD

// Connections.
VEX_LIBPQ(PGconn*, PQconnectdbParams,
          (const char* const* keywords, const char* const* values, int expand_dbname),
          (keywords, values, expand_dbname), nullptr)
VEX_LIBPQ(PGPing, PQpingParams,
          (const char* const* keywords, const char* const* values, int expand_dbname),
          (keywords, values, expand_dbname), PQPING_NO_ATTEMPT)
VEX_LIBPQ(void, PQfinish, (PGconn * conn), (conn), void())
VEX_LIBPQ(void, PQreset, (PGconn * conn), (conn), void())
// A connection string read as libpq reads it, without connecting.
VEX_LIBPQ(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg),
          (conninfo, errmsg), nullptr)
VEX_LIBPQ(void, PQconninfoFree, (PQconninfoOption * options), (options), void())
VEX_LIBPQ(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
VEX_LIBPQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn),
          PQTRANS_UNKNOWN)
VEX_LIBPQ(const char*, PQparameterStatus, (const PGconn* conn, const char* name), (conn, name),
          nullptr)
VEX_LIBPQ(int, PQserverVersion, (const PGconn* conn), (conn), 0)
VEX_LIBPQ(char*, PQerrorMessage, (const PGconn* conn), (conn), kNothing)
VEX_LIBPQ(int, PQsocket, (const PGconn* conn), (conn), -1)
VEX_LIBPQ(PQnoticeReceiver, PQsetNoticeReceiver, (PGconn * conn, PQnoticeReceiver proc, void* arg),
          (conn, proc, arg), nullptr)
VEX_LIBPQ(int, PQconsumeInput, (PGconn * conn), (conn), 0)
VEX_LIBPQ(int, PQisBusy, (PGconn * conn), (conn), 0)

// Statements.
VEX_LIBPQ(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query), nullptr)
VEX_LIBPQ(PGresult*, PQexecParams,
          (PGconn * conn, const char* command, int n, const Oid* types, const char* const* values,
           const int* lengths, const int* formats, int result_format),
          (conn, command, n, types, values, lengths, formats, result_format), nullptr)
VEX_LIBPQ(PGresult*, PQprepare,
          (PGconn * conn, const char* name, const char* query, int n, const Oid* types),
          (conn, name, query, n, types), nullptr)
VEX_LIBPQ(PGresult*, PQexecPrepared,
          (PGconn * conn, const char* name, int n, const char* const* values, const int* lengths,
           const int* formats, int result_format),
          (conn, name, n, values, lengths, formats, result_format), nullptr)
// Statements sent without waiting, their results read as they come.
VEX_LIBPQ(int, PQsendQueryParams,
          (PGconn * conn, const char* command, int n, const Oid* types, const char* const* values,
           const int* lengths, const int* formats, int result_format),
          (conn, command, n, types, values, lengths, formats, result_format), 0)
VEX_LIBPQ(int, PQsendPrepare,
          (PGconn * conn, const char* name, const char* query, int n, const Oid* types),
          (conn, name, query, n, types), 0)
VEX_LIBPQ(int, PQsendQueryPrepared,
          (PGconn * conn, const char* name, int n, const char* const* values, const int* lengths,
           const int* formats, int result_format),
          (conn, name, n, values, lengths, formats, result_format), 0)
VEX_LIBPQ(PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)
// COPY ... FROM STDIN: the rows sent as data after the statement, then its end.
VEX_LIBPQ(int, PQputCopyData, (PGconn * conn, const char* buffer, int nbytes),
          (conn, buffer, nbytes), -1)
VEX_LIBPQ(int, PQputCopyEnd, (PGconn * conn, const char* errormsg), (conn, errormsg), -1)
VEX_LIBPQ(char*, PQescapeLiteral, (PGconn * conn, const char* s, size_t length), (conn, s, length),
          nullptr)
VEX_LIBPQ(char*, PQescapeIdentifier, (PGconn * conn, const char* s, size_t length),
          (conn, s, length), nullptr)
VEX_LIBPQ(void, PQfreemem, (void* p), (p), void())

// Results.
VEX_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult* r), (r), PGRES_FATAL_ERROR)
VEX_LIBPQ(char*, PQresultErrorMessage, (const PGresult* r), (r), kNothing)
VEX_LIBPQ(char*, PQresultErrorField, (const PGresult* r, int field), (r, field), nullptr)
VEX_LIBPQ(int, PQntuples, (const PGresult* r), (r), 0)
VEX_LIBPQ(int, PQnfields, (const PGresult* r), (r), 0)
VEX_LIBPQ(char*, PQfname, (const PGresult* r, int field), (r, field), nullptr)
VEX_LIBPQ(char*, PQcmdStatus, (PGresult * r), (r), kNothing)
VEX_LIBPQ(char*, PQcmdTuples, (PGresult * r), (r), kNothing)
VEX_LIBPQ(char*, PQgetvalue, (const PGresult* r, int row, int field), (r, row, field), kNothing)
VEX_LIBPQ(int, PQgetlength, (const PGresult* r, int row, int field), (r, row, field), 0)
VEX_LIBPQ(int, PQgetisnull, (const PGresult* r, int row, int field), (r, row, field), 1)
VEX_LIBPQ(void, PQclear, (PGresult * r), (r), void())
