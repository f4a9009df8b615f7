// vexrec save: all records of a file, in the order of one key, to a save file (save_file.h):
// written beside its place and renamed there once complete, or to standard output for "-".
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/part_file.h"
#include "programs/vexrec/progress.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/save_file.h"
#include "programs/vexrec/targets.h"

namespace vex::vexrec {

namespace {

// save FILE - : the save file to standard output.
int SaveToStandardOutput(const Options& o) {
    if (isatty(STDOUT_FILENO))
        throw Failure(exit_code::kUsage,
                      "a save file is not for the terminal: send standard output to a file or "
                      "a pipe (vexrec save FILE - > OUT)");
    StopOnSignals();
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    ExpectKey(f, d, o.key);
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
    SaveWriter writer(stdout, "standard output", d.spec);
    Progress progress("saved", d.records);
    bool stopped = false;
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           if (StopRequested()) {
                               stopped = true;
                               return false;
                           }
                           writer.Add(record);
                           progress.Step(writer.count());
                           return !std::ferror(stdout);
                       }),
             "reading its records");
    // What was written so far is cut short, and a reader refuses it so.
    if (stopped) Stopped("what went to standard output is not a whole save file");
    writer.Finish();
    return exit_code::kDone;
}

}  // namespace

int SaveCommand(const Options& o) {
    NeedOperands(o, 2, "save FILE OUT [--key N]");
    if (o.operands[1] == "-") return SaveToStandardOutput(o);
    StopOnSignals();
    const std::string& out_path = o.operands[1];
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    ExpectKey(f, d, o.key);
    // The file being saved is open here now: by any name, it is refused as in use.
    ExpectSaveFileTarget(out_path, "the file being saved");

    // Written beside its place and renamed there once complete: an interrupted save leaves
    // nothing that looks like a save file.
    PartFile part(out_path);
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(part.file(), buffer.data(), _IOFBF, buffer.size());
    SaveWriter writer(part.file(), out_path, d.spec);
    Progress progress("saved", d.records);
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           if (StopRequested()) return false;
                           writer.Add(record);
                           progress.Step(writer.count());
                           return true;
                       }),
             "reading its records");
    if (StopRequested()) Stopped(out_path + " was not written");
    writer.Finish();
    if (StopRequested()) Stopped(out_path + " was not written");
    part.Commit();
    Print("saved " + Counted(writer.count(), "record") + " of " + f.name() + " to " + out_path +
          "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
