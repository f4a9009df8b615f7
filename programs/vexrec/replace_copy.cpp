// vexrec copy --replace: the copy made beside the target, verified as every copy is, and then put
// in the target's place in one change through the storage's own Replace, which refuses while a
// program has the file open (see remove_command.cpp for how each storage knows). A target that
// is not there yet is an ordinary copy.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// Standard output, for as long as it lives, goes to a temporary file; `Text` gives what was
// written.
class Captured {
  public:
    Captured() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        if (saved_ < 0 || !file_ || dup2(fileno(file_), STDOUT_FILENO) < 0)
            throw Failure(exit_code::kError, "cannot set standard output aside");
    }
    ~Captured() { Restore(); }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, n);
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace

int ReplaceCopyCommand(const Options& o) {
    NeedOperands(o, 2, "copy FROM TO");
    Options plain = o;
    plain.replace = false;
    const Location target = ParseLocation(o.operands[1]);
    RecordFile to(target);
    // Refused before anything is copied while a program has the target open. A target that
    // cannot be opened otherwise (a damaged file, the very thing to replace) is for Replace to
    // judge: it takes only a record-manager file that nobody has open.
    const Status there = to.Open(false, true);
    if (there == Status::kFileNotFound) return CopyCommand(plain);
    if (there == Status::kFileInUse || there == Status::kIncompatibleMode)
        Refused(to, there, "changed");
    to.Close();

    // The copy goes to a new file beside the target, verified, and then takes its place.
    const std::string incoming = o.operands[1] + ".new-" + std::to_string(getpid());
    plain.operands[1] = incoming;
    RecordFile fresh(ParseLocation(incoming));
    // A file of that name that is not ours is never filled, replaced or removed.
    if (const Status s = fresh.Open(true); s != Status::kFileNotFound) {
        fresh.Close();
        throw Failure(exit_code::kError, incoming +
                                             " is there already (left by a copy --replace that "
                                             "was killed?); remove it first. Nothing was changed");
    }
    std::string said;
    try {
        Captured out;
        CopyCommand(plain);
        said = out.Text();
    } catch (...) {
        fresh.Remove();
        throw;
    }
    if (const Status s = to.Replace(fresh); s != Status::kOk) {
        fresh.Remove();
        Refused(to, s, "changed");
    }
    const std::string to_incoming = " to " + incoming + ";";
    if (const size_t at = said.find(to_incoming); at != std::string::npos)
        said.replace(at, to_incoming.size(),
                     " to " + target.written + ", in place of the file that was there;");
    Print(said);
    return exit_code::kDone;
}

}  // namespace vex::vexrec
