// vexrec load: a save file's records (checked whole first) or CSV rows decoded by a field layout,
// into a file in one change; a save file's load makes the file when it is missing.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/csv.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/input.h"
#include "programs/vexrec/load_all.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/progress.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/save_file.h"
#include "programs/vexrec/targets.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// Reads the save file twice, once to check it and once to load it. The target is not touched until
// the first pass has reached the end.
int LoadSaveFile(const Options& o) {
    const std::string in_path = InputName(o.operands[1]);
    // Checked whole before anything is loaded: a damaged save file changes nothing.
    {
        File in = OpenInput(o.operands[1]);
        SaveReader check(in.get(), in_path);
        std::span<const uint8_t> record;
        // The empty loop only drives the reader to its end; damage leaves it as a Failure, which
        // ends the command here.
        while (check.Next(record)) {
        }
    }
    File in = OpenInput(o.operands[1]);
    // setvbuf keeps the pointer and does not copy, so the buffer must outlive `in`; being static,
    // it does. It also has to be set before the first read, hence before the reader is made.
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(in.get(), buffer.data(), _IOFBF, buffer.size());
    SaveReader reader(in.get(), in_path);

    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "the save file being loaded");
    RecordFile f(where);
    // Declared outside the try so that the handlers below can still ask whether this load made the
    // file.
    MadeForLoad made(f, where);
    try {
        Status opened = OpenToLoad(f);
        // Made() is called only once Create has succeeded, so a file that was there before, or one
        // that could not be created, is never undone. The new file is then opened the same way as
        // an existing one.
        if (opened == Status::kFileNotFound) {
            f.Expect(f.Create(reader.spec()), "creating it");
            made.Made();
            opened = OpenToLoad(f);
        }
        f.Expect(opened, "opening it");
        Description d;
        f.Expect(f.Stat(d), "reading its description");
        // A file just created passes through this comparison too, so both ways into the load have
        // the same guarantee about record length and keys.
        if (!recmgr::SameRecordsAndKeys(d.spec, reader.spec()))
            throw Failure(exit_code::kError, f.name() + " has other records or keys than " +
                                                 in_path + " describes; nothing was loaded");
        ExpectEmptyOrAppend(f, d, o);
        std::string failure;
        Progress progress("loaded", 0);
        uint64_t count = 0;
        LoadAll(
            f,
            [&](std::span<const uint8_t>& record) {
                // The reader's Failure is caught here so that InsertAll sees an ordinary error
                // status and no exception passes through it. LoadAll finds the text in `failure`
                // and throws it again.
                try {
                    if (!reader.Next(record)) return Status::kEndOfFile;
                } catch (const Failure& e) {
                    failure = e.what();
                    return Status::kIoError;
                }
                progress.Step(reader.count());
                return Status::kOk;
            },
            in_path, failure, count);
    } catch (const Failure& e) {
        // A file that existed before gets the Failure unchanged. For one made here, what Undo says
        // is added to the message, and the exit status stays that of the first failure.
        if (!made.made()) throw;
        throw Failure(e.status, e.what() + made.Undo());
    } catch (...) {
        // Other exceptions, std::bad_alloc for one, also take the new file away again, but pass on
        // as they are.
        if (made.made()) made.Undo();
        throw;
    }
    Print("loaded " + Counted(reader.count(), "record") + " from " + in_path + " into " + f.name() +
          (made.made() ? " (created with the save file's description)" : "") + "\n");
    return exit_code::kDone;
}

// Everything that can be refused without reading a data row (layout, target, record length,
// header) is checked before LoadAll starts the change. Unlike a save file, CSV does not make a
// missing target.
int LoadCsv(const Options& o) {
    const std::string in_path = InputName(o.operands[1]);
    const FieldLayout layout = LoadLayout(o.layout);
    File in = OpenInput(o.operands[1]);
    CsvReader csv(in.get());
    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "the CSV file being loaded");
    RecordFile f(where);
    const Description d = Opened(f, false);
    ExpectEmptyOrAppend(f, d, o);
    layout.ExpectFits(d.spec.record_length, f.name());
    std::vector<std::string> row;
    std::string error;
    // Next answers false both at the end and on an error; an empty `error` tells them apart, here
    // and in the source below.
    if (!csv.Next(row, error))
        throw Failure(exit_code::kError,
                      in_path + ", row 1: " + (error.empty() ? "no header row" : error));
    std::vector<std::string> names;
    for (const Field& field : layout.fields)
        names.push_back(field.name);
    // Names must agree in number, spelling and order: a header name,id is refused for a layout
    // id,name, because the columns are later matched to fields by index.
    if (row != names)
        throw Failure(exit_code::kError, in_path + ", row 1: the header names the fields " +
                                             CsvLine(row).substr(0, CsvLine(row).size() - 2) +
                                             ", the layout " +
                                             CsvLine(names).substr(0, CsvLine(names).size() - 2));
    // Kept outside the source function, since the span it hands out points into this buffer and is
    // used after the function has returned.
    std::vector<uint8_t> record(d.spec.record_length);
    std::string failure;
    Progress progress("loaded", 0);
    uint64_t count = 0;
    LoadAll(
        f,
        [&](std::span<const uint8_t>& out) {
            if (!csv.Next(row, error)) {
                if (error.empty()) return Status::kEndOfFile;
                failure = in_path + ", row " + std::to_string(csv.record()) + ": " + error;
                return Status::kInvalidOperation;
            }
            const std::string at = in_path + ", row " + std::to_string(csv.record());
            if (row.size() != layout.fields.size()) {
                failure = at + ": " + std::to_string(row.size()) + " columns; the layout has " +
                          std::to_string(layout.fields.size());
                return Status::kInvalidOperation;
            }
            // The buffer is reused for every row, so this clears the row before; bytes that no
            // field covers stay spaces.
            std::fill(record.begin(), record.end(), ' ');
            for (size_t i = 0; i < row.size(); ++i) {
                if (std::string wrong = SetField(layout.fields[i], row[i], record);
                    !wrong.empty()) {
                    failure = at + ", column " + layout.fields[i].name + ": " + wrong;
                    return Status::kInvalidOperation;
                }
            }
            out = record;
            // The header counts as row 1, so row 5 of the CSV is data record 4.
            progress.Step(csv.record() - 1);
            return Status::kOk;
        },
        in_path, failure, count);
    // The record numbers the record manager counts are the CSV's data rows.
    Print("loaded " + Counted(count, "record") + " from " + in_path + " into " + f.name() + "\n");
    return exit_code::kDone;
}

}  // namespace

int LoadCommand(const Options& o) {
    NeedOperands(o, 2,
                 "load FILE IN [--append]  |  vexrec load FILE IN --layout LAYOUT --csv "
                 "[--append]");
    // Both or neither: either option alone makes the two sides differ.
    if (o.csv != !o.layout.empty())
        throw Failure(exit_code::kUsage, "load from CSV takes both --csv and --layout LAYOUT");
    // Must come before the load, as LoadAll's StopRequested sees a signal only once this has run.
    StopOnSignals();
    return o.csv ? LoadCsv(o) : LoadSaveFile(o);
}

}  // namespace vex::vexrec
