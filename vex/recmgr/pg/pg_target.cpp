#include "vex/recmgr/pg/pg_target.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vex::recmgr {

namespace {

// The value the string itself gives `keyword`, empty when none (or when libpq cannot read the
// string: connecting reports that).
std::string Named(const std::string& conninfo, const char* keyword) {
    std::string found;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return found;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) found = o->val;
    PQconninfoFree(options);
    return found;
}

}  // namespace

SessionTarget WriteTarget(const std::string& conninfo) {
    std::string given = Named(conninfo, "target_session_attrs");
    std::string from = "the connection string";
    if (given.empty()) {
        const char* env = std::getenv("PGTARGETSESSIONATTRS");
        if (env && *env) {
            given = env;
            from = "PGTARGETSESSIONATTRS";
        }
    }
    if (given.empty()) return {"read-write", ""};
    if (given == "read-write" || given == "primary") return {"", ""};
    // The value is one of libpq's few words or not one at all: shown only when it is one.
    const bool known =
        given == "any" || given == "read-only" || given == "standby" || given == "prefer-standby";
    return {"", "target_session_attrs" + std::string(known ? "=" + given : "") + " in " + from +
                    " would let changes go to a standby: the record manager needs read-write"
                    " (or primary, or none)"};
}

int HostCount(const std::string& conninfo) {
    std::string hosts = Named(conninfo, "host");
    if (hosts.empty()) hosts = Named(conninfo, "hostaddr");
    int count = 1;
    for (char c : hosts)
        count += c == ',';
    return count;
}

}  // namespace vex::recmgr
