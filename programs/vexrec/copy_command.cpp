// vexrec copy: a file's records into another file of any place or storage in one change, read
// and written at once, then verified by reading both again: the same count and checksum.
// copy --replace is replace_copy.cpp.
#include <cstdio>
#include <future>
#include <span>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/load_all.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/progress.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/record_pipe.h"
#include "programs/vexrec/targets.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// An order-free checksum of a file's records: the sum of each record's 64-bit FNV-1a hash, so
// that two storages that hold the same records agree whatever order equal keys come in.
struct Contents {
    uint64_t records = 0, sum = 0;
    bool operator==(const Contents&) const = default;
};

Contents ContentsOf(RecordFile& f) {
    Contents c;
    f.Expect(f.ReadAll(0,
                       [&](std::span<const uint8_t> record) {
                           uint64_t h = 1469598103934665603ull;
                           for (uint8_t b : record)
                               h = (h ^ b) * 1099511628211ull;
                           ++c.records;
                           c.sum += h;
                           return true;
                       }),
             "reading its records");
    return c;
}

std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

int CopyCommand(const Options& o) {
    NeedOperands(o, 2, "copy FROM TO [--replace]");
    if (o.replace) return ReplaceCopyCommand(o);
    StopOnSignals();
    RecordFile from(ParseLocation(o.operands[0]));
    const Description d = Opened(from, true);
    const Location to_where = ParseLocation(o.operands[1]);
    ExpectRecordFileTarget(to_where, "the file being copied");
    RecordFile to(to_where);
    const Status made = to.Create(d.spec);
    if (made != Status::kFileAlreadyExists) to.Expect(made, "creating it");
    const Description there = Opened(to, false);
    // A copy that was interrupted left an empty file (the copy is one change): it is filled
    // now. Anything else already there is left alone.
    if (made == Status::kFileAlreadyExists &&
        (there.records != 0 || !recmgr::SameRecordsAndKeys(there.spec, d.spec)))
        throw Failure(
            exit_code::kError,
            to.name() + " already exists and holds " + Counted(there.records, "record") +
                (recmgr::SameRecordsAndKeys(there.spec, d.spec) ? "" : " of another layout") +
                "; nothing was changed (--replace puts the copy in its place)");
    Progress progress("copied", d.records);
    uint64_t read = 0, count = 0;
    std::string failure;
    {
        RecordPipe source(from);  // read while the target is written; ends before `from`'s next use
        Status source_status = Status::kOk;
        LoadAll(
            to,
            [&](std::span<const uint8_t>& record) {
                const Status s = source.Next(record);
                if (s == Status::kEndOfFile) return s;
                if (s != Status::kOk) {
                    failure = from.name() +
                              ": reading its records: the record manager answered "
                              "status " +
                              std::to_string(recmgr::Code(s)) + " (" +
                              recmgr::StatusMeaning(recmgr::Code(s)) + ")" +
                              DamageHint(from.name(), s);
                    source_status = s;
                    return Status::kInvalidOperation;
                }
                progress.Step(++read);
                return Status::kOk;
            },
            from.name(), failure, count, &source_status);
    }
    // Checked on both sides afresh, both read at once: the same number of records and the same
    // checksum.
    std::future<Contents> read_source =
        std::async(std::launch::async, [&from] { return ContentsOf(from); });
    const Contents target = ContentsOf(to);
    const Contents source = read_source.get();
    if (!(source == target))
        throw Failure(exit_code::kError, "the copy does not match: " + from.name() + " holds " +
                                             Counted(source.records, "record") + " (checksum " +
                                             Hex(source.sum) + "), " + to.name() + " " +
                                             std::to_string(target.records) + " (checksum " +
                                             Hex(target.sum) + ")");
    Print("copied " + Counted(target.records, "record") + " from " + from.name() + " to " +
          to.name() + "; verified: both hold " + Counted(target.records, "record") + ", checksum " +
          Hex(target.sum) + "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
