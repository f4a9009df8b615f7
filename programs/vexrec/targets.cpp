#include "programs/vexrec/targets.h"

#include <sys/stat.h>

#include "programs/vexrec/failure.h"
#include "vex/pc/dos_names.h"
#include "vex/pc/protected_file.h"

namespace vex::vexrec {

namespace {

using pc::Protection;

// The protection of a name: as typed, then as a program resolves it (another case).
Protection Of(const std::string& path) {
    Protection p = pc::ProtectionOf(path);
    if (p != Protection::kNone) return p;
    if (std::optional<std::string> dos = pc::Utf8ToCp437(path)) {
        const std::string resolved = pc::HostPath(*dos);
        if (resolved != path) p = pc::ProtectionOf(resolved);
    }
    return p;
}

[[noreturn]] void Refuse(const std::string& name, Protection p, const std::string& in_use) {
    std::string why = pc::ProtectionReason(p);
    if (p == Protection::kInUse && !in_use.empty()) why += " (" + in_use + ")";
    throw Failure(exit_code::kError,
                  name + ": refused: it is " + why + "; nothing was written to it");
}

}  // namespace

void ExpectSaveFileTarget(const std::string& path, const std::string& in_use) {
    if (const Protection p = Of(path); p != Protection::kNone) Refuse(path, p, in_use);
}

void ExpectRecordFileTarget(const Location& where, const std::string& in_use) {
    if (where.server) return;
    const Protection p = Of(where.name);
    if (p == Protection::kInUse || p == Protection::kSideFile) Refuse(where.written, p, in_use);
    // SQLite names a database's side files after the name it was opened by: through a second
    // name of one file, two programs would keep two logs of it and spoil it.
    struct stat st {};
    std::optional<std::string> dos = pc::Utf8ToCp437(where.name);
    if (dos && stat(pc::HostPath(*dos).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        throw Failure(exit_code::kError,
                      where.written + ": refused: the file has " + std::to_string(st.st_nlink) +
                          " names (hard links), and a record-manager file opened by two names "
                          "is spoilt; nothing was written to it");
}

}  // namespace vex::vexrec
