// Which server of a connection string's hosts the record manager's sessions go to. libpq tries
// the hosts of a list (host=a,b or postgresql://a,b/db) in turn and keeps the first that suits
// `target_session_attrs`; the record manager changes records, so it wants the writable one.
#pragma once

#include <string>

namespace vex::recmgr {

struct SessionTarget {
    // The value to pass as target_session_attrs ahead of the connection string (which then
    // overrides it), or empty when the user's own value is to stand.
    std::string attrs;
    // Why the connection string cannot be used (a target that would let the record manager's
    // sessions land on a standby), empty when it can. Names no part of the string but the
    // setting and its value.
    std::string refused;
};

// For the connection string `conninfo` (a key=value string or a URI, as libpq takes it as
// dbname) and the environment's PGTARGETSESSIONATTRS: "read-write" when neither names a
// target; nothing when one names "read-write" or "primary" (both keep to the writable server);
// refused for any other value ("any", "read-only", "standby", "prefer-standby"). A string
// libpq cannot read is left for the connection itself to report.
SessionTarget WriteTarget(const std::string& conninfo);

// How many hosts the connection string names (its host, else its hostaddr, as a list); 1 when
// it names none or cannot be read (a service: its file is libpq's to read). libpq gives each host
// the whole connect_timeout in turn, so that a host gone without refusing (switched off, over
// TCP) costs that much before the next is tried: the record manager gives each host its share
// of the connect wait.
int HostCount(const std::string& conninfo);

}  // namespace vex::recmgr
