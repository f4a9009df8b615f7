// libpq's messages made fit to show: on one line, and without any password of the connection
// string (nor, for a message about a string libpq cannot read, the pieces of it that it quotes).
#pragma once

#include <string>
#include <string_view>

namespace vex::recmgr::pg {

// libpq's message on one line: its lines joined with "; ", without the final newline, and
// without any password of the connection string `server`. A message about a string that
// cannot be read has its quoted pieces of the string hidden too.
std::string Reason(const char* message, std::string_view server);

}  // namespace vex::recmgr::pg
