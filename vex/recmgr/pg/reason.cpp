#include "vex/recmgr/pg/reason.h"

#include <vector>

namespace vex::recmgr::pg {
namespace {

std::vector<std::string> Passwords(std::string_view server) {
    std::vector<std::string> found;
    for (size_t at = 0; (at = server.find("password", at)) != std::string_view::npos;) {
        at += 8;
        size_t i = server.find_first_not_of(' ', at);
        if (i == std::string_view::npos || server[i] != '=') continue;
        i = server.find_first_not_of(' ', i + 1);
        if (i == std::string_view::npos) break;
        std::string value;
        if (server[i] == '\'') {
            for (++i; i < server.size() && server[i] != '\''; ++i) {
                if (server[i] == '\\' && i + 1 < server.size()) ++i;
                value += server[i];
            }
        } else {
            const size_t end = server.find_first_of(" \t\n&", i);
            value = server.substr(i, end == std::string_view::npos ? end : end - i);
        }
        if (!value.empty()) found.push_back(value);
    }
    if (const size_t scheme = server.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = server.substr(scheme + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
        if (const size_t user_end = authority.rfind('@'); user_end != std::string_view::npos) {
            const std::string_view user = authority.substr(0, user_end);
            if (const size_t colon = user.find(':'); colon != std::string_view::npos)
                if (colon + 1 < user.size()) found.emplace_back(user.substr(colon + 1));
        }
    }
    return found;
}

// libpq's messages about a connection string it cannot read quote pieces of it (a URI whole),
// any of which may hold a password.
bool AboutTheString(std::string_view message) {
    for (std::string_view phrase :
         {"connection info string", "URI", "percent-encoded", "connection option"})
        if (message.find(phrase) != std::string_view::npos) return true;
    return false;
}

}  // namespace

// libpq's message on one line: its lines joined with "; ", without the final newline, and
// without any password of the connection string `server`. A message about a string that
// cannot be read has its quoted pieces of the string hidden too.
std::string Reason(const char* message, std::string_view server) {
    std::string out;
    for (std::string_view rest = message ? message : ""; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + std::string(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (AboutTheString(out)) {
        // The syntax characters libpq names ("=", "]", ...) stay; every other piece goes.
        std::string hidden, piece;
        bool quoted = false;
        for (char c : out) {
            if (c == '"') {
                if (quoted)
                    hidden += (piece == "=" || piece == "]" || piece == ":" || piece == "/"
                                   ? piece
                                   : "(hidden)") +
                              "\"";
                else
                    hidden += '"';
                quoted = !quoted;
                piece.clear();
            } else if (quoted) {
                piece += c;
            } else {
                hidden += c;
            }
        }
        if (quoted) hidden += "(hidden)";
        out = std::move(hidden);
    }
    for (const std::string& password : Passwords(server))
        for (size_t at = 0; (at = out.find(password, at)) != std::string::npos;) {
            out.replace(at, password.size(), "(hidden)");
            at += 8;
        }
    return out;
}

}  // namespace vex::recmgr::pg
