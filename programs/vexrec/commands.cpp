/*
 * Carries out the vexrec commands that describe, save, load, create, copy, dump and check record
 * files. A command checks its operands, opens its files as RecordFile and passes records one at a
 * time through callbacks, so a file is not held in memory whole. Both kinds of load and the plain
 * copy meet in LoadAll, which pulls records from a source callback and turns the resulting status
 * into an exit status and a message. Save, load and plain copy call StopOnSignals() before their
 * work and then poll StopRequested() between records. Problems leave as a thrown Failure, except
 * that check prints its findings and returns an error status. Results go to standard output and
 * are flushed last, so that a failed write still fails the command.
 */
#include "programs/vexrec/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "programs/vexrec/csv.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/more_commands.h"
#include "programs/vexrec/pager.h"
#include "programs/vexrec/part_file.h"
#include "programs/vexrec/progress.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/save_file.h"
#include "programs/vexrec/targets.h"
#include "vex/pc/dos_names.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// Lets unique_ptr own a C stream, so that a Failure thrown halfway through a load still closes the
// input.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenInput(const std::string& path) {
    if (path == "-") return File(StandardInputCopy());
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) throw Failure(exit_code::kError, path + ": cannot open: " + std::strerror(errno));
    // On Linux fopen in read mode succeeds on a folder and only the reads fail, so the folder is
    // looked for here, where the message can name it. If fstat itself fails, the stream is handed
    // on and reading decides.
    struct stat st {};
    if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure(exit_code::kError, path + ": is a folder");
    return f;
}

void Emit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// Standard output is buffered, so a full disk may show only at the flush. ferror also catches a
// write that failed earlier, when the last flush has nothing left to report. Commands call this
// just before returning their status.
void Flushed() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_code::kError, "cannot write to standard output");
}

// StopRequested() serves both as a flag and as the number added to 128: a value of 2 gives exit
// status 130, the form shells use for a program ended by signal 2. Call it only once a stop has
// been seen, since zero would give plain 128.
[[noreturn]] void Stopped(const std::string& what) {
    throw Failure(128 + StopRequested(), "stopped by a signal; " + what);
}

// Names the flags by bit position, bit 0 first: 0x0102 has bits 1 and 8 set and gives
// "modifiable,extended". Bits above 8 have no name here and add nothing, and a result with no
// names becomes "-" so that the table column is not blank.
std::string FlagWords(uint16_t flags) {
    static const char* const kNames[] = {"duplicates", "modifiable",   "binary",
                                         "null",       "segmented",    "alternate",
                                         "descending", "supplemental", "extended"};
    std::string out;
    // The bound must equal the number of entries in kNames.
    for (int bit = 0; bit < 9; ++bit)
        if (flags & (1 << bit)) out += (out.empty() ? "" : ",") + std::string(kNames[bit]);
    return out.empty() ? "-" : out;
}

void NeedOperands(const Options& o, size_t n, const char* usage) {
    if (o.operands.size() != n)
        throw Failure(exit_code::kUsage, std::string("usage: vexrec ") + usage);
}

// Opens a file to load into: alone with it when nobody else has it open (the storage's fastest
// way), else shared.
Status OpenToLoad(RecordFile& f) {
    // Only the two statuses that mean somebody else has the file lead to the shared try. Others
    // come back as they are: LoadSaveFile depends on seeing kFileNotFound from here to know that
    // it must create the file.
    const Status alone = f.Open(false, true);
    if (alone != Status::kIncompatibleMode && alone != Status::kFileInUse) return alone;
    return f.Open(false);
}

// The usual way in for a command that needs an existing file: open, then read the description that
// later checks of keys, lengths and counts rest on. A file opened to write goes through
// OpenToLoad, so it may be held alone.
Description Opened(RecordFile& f, bool read_only) {
    f.Expect(read_only ? f.Open(true) : OpenToLoad(f), "opening it");
    Description d;
    f.Expect(f.Stat(d), "reading its description");
    return d;
}

// The target of a load refused when it already holds records, unless the load adds to them: a
// load run again after one that was stopped cannot double the file.
void ExpectEmptyOrAppend(const RecordFile& f, const Description& d, const Options& o) {
    if (d.records == 0 || o.append) return;
    throw Failure(exit_code::kError,
                  f.name() + " already holds " + std::to_string(d.records) +
                      " records; nothing was loaded (--append adds to them; 'vexrec stat " +
                      f.name() + "' shows whether an earlier load went through)");
}

// A file that a load made because none was there: removed again when the load fails, so that
// the place is as it was before. A file on the server stays, empty (the record manager has no
// way to remove one); the failure says so.
class MadeForLoad {
  public:
    MadeForLoad(RecordFile& f, const Location& where) : f_(f), where_(where) {}
    // Call it straight after the file is created. It notes the device and inode of the new file,
    // which Undo() later compares, so a delay would leave room for noting some other file.
    void Made() {
        made_ = true;
        // A file on the server has no local path to remember, and Undo() answers for it before it
        // looks at path_.
        if (where_.server) return;
        if (std::optional<std::string> dos = pc::Utf8ToCp437(where_.name))
            path_ = pc::HostPath(*dos);
        // An empty path_ means the file cannot be found again, as when its name has no code page
        // 437 form. Undo() then removes nothing and adds nothing to the message.
        if (stat(path_.c_str(), &made_st_) != 0) path_.clear();
    }
    bool made() const { return made_; }
    // Undoes the making; says what became of the file, for the failure's message.
    std::string Undo() {
        made_ = false;
        // The file is closed before its path is touched, so that the storage is done with it and
        // its side files when they are unlinked.
        f_.Close();
        if (where_.server) return "; " + where_.written + ", made by this load, is left empty";
        struct stat st {};
        // The path must still lead to the very file noted by Made(). If something else has taken
        // the name since, device or inode differ and it is left alone.
        if (path_.empty() || stat(path_.c_str(), &st) != 0 || st.st_dev != made_st_.st_dev ||
            st.st_ino != made_st_.st_ino)
            return {};
        // These are the names SQLite gives the files beside a database. They go too, since a
        // leftover journal could be taken as belonging to a later file of the same name. Most
        // often they do not exist, so the result of unlink is ignored.
        for (const char* side : {"-wal", "-shm", "-journal"})
            unlink((path_ + side).c_str());
        if (unlink(path_.c_str()) != 0) return {};
        return "; " + where_.written + ", made by this load, was removed";
    }

  private:
    RecordFile& f_;
    Location where_;
    bool made_ = false;
    std::string path_;
    // Device and inode as Made() saw them; they mean something only while path_ is not empty.
    struct stat made_st_ {};
};

// An order-free checksum of a file's records: the sum of each record's 64-bit FNV-1a hash, so
// that two storages that hold the same records agree whatever order equal keys come in.
struct Contents {
    uint64_t records = 0, sum = 0;
    bool operator==(const Contents&) const = default;
};

// Leaves the result independent of order by adding the record hashes, with unsigned wraparound at
// 64 bits. Adding also keeps repeated records visible: two equal records contribute their hash
// twice, where an exclusive-or would cancel them out.
Contents ContentsOf(RecordFile& f) {
    Contents c;
    f.Expect(f.ReadAll(0,
                       [&](std::span<const uint8_t> record) {
                           uint64_t h = 1469598103934665603ull;
                           for (uint8_t b : record)
                               h = (h ^ b) * 1099511628211ull;
                           // The count is kept beside the sum and compared with it, so that a
                           // missing record is reported as such and not only as a different
                           // checksum.
                           ++c.records;
                           c.sum += h;
                           return true;
                       }),
             "reading its records");
    return c;
}

// Pads with zeros to 16 digits, so 255 becomes 00000000000000ff and two checksums in a message
// line up. With the closing null that takes 17 of the 20 bytes.
std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Loads the records `next` gives into `f` in one change, naming `source` in what it says.
// `failure` holds the source's own reason when it stopped the load.
void LoadAll(RecordFile& f, const recmgr::StoredFile::RecordSource& next, const std::string& source,
             const std::string& failure_text, uint64_t& count,
             const Status* source_status = nullptr) {
    // InsertAll calls `next` until it answers something other than kOk. failure_text is a
    // reference for this reason: the callback fills the caller's string during this call, and it
    // is read only afterwards.
    const Status s = f.InsertAll(next, count);
    if (s == Status::kOk) return;
    // Tested before the other causes because the callbacks report a stop with an ordinary status,
    // which would otherwise be taken for a failure of the record manager. A load that had already
    // succeeded returned above, so a late signal does not turn it into a failure.
    if (StopRequested()) Stopped("nothing was loaded into " + f.name());
    if (!failure_text.empty())
        // A source that is a record-manager file stopped on its own status: exit status 3.
        throw Failure(source_status && *source_status != Status::kOk ? exit_code::kRecordManager
                                                                     : exit_code::kError,
                      failure_text + "; nothing was loaded into " + f.name());
    if (s == Status::kDuplicateKey)
        throw Failure(exit_code::kRecordManager,
                      "record " + std::to_string(count) + " of " + source +
                          " has a key value that " + f.name() +
                          " already holds in a unique key (or an earlier record has it); "
                          "nothing was loaded (status 5)");
    // What remains is a status of the target itself, neither a stop, nor a source's failure, nor a
    // duplicate key.
    f.Expect(s,
             "loading record " + std::to_string(count) + " of " + source + " (nothing was loaded)");
}

// A file's records read in one pass (ReadAll, in key 0's order) on a thread of their own and
// handed on in chunks through a short queue, so that reading one file and writing another
// overlap. Memory stays that of a few chunks whatever the file's size. The file is the
// thread's alone until the pipe is gone.
class RecordPipe {
  public:
    explicit RecordPipe(RecordFile& from) : thread_([this, &from] { Run(from); }) {}
    // Sets cancel_ and wakes the reading thread, which may be waiting for room in a full queue;
    // without that, join would never return when the load ends early. After the join nothing else
    // uses the file, so the owner may read it again.
    ~RecordPipe() {
        {
            std::lock_guard lock(mutex_);
            cancel_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    // The next record (valid until the next call), 9 after the last, or the status reading
    // the file answered.
    Status Next(std::span<const uint8_t>& record) {
        // Both values start at zero, so the first call goes straight to fetching a chunk. Later
        // calls come here only when the current chunk is used up, and most records are taken
        // without the lock.
        if (at_ >= current_.size()) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !full_.empty() || done_; });
            // An empty queue here means the reader is done. Chunks still queued are given out
            // before its status is looked at, so an error in reading comes after the full chunks
            // read before it.
            if (full_.empty()) return status_ == Status::kOk ? Status::kEndOfFile : status_;
            // Replacing the chunk frees the bytes the previous span pointed into, which is why a
            // record lasts only until the next call.
            current_ = std::move(full_.front());
            full_.pop_front();
            at_ = 0;
            // Taking a chunk made room, which the reading thread may be waiting for in hand_on.
            changed_.notify_all();
        }
        uint32_t length;
        // Copied out with memcpy because records of odd length leave the next length at an address
        // that need not be aligned for a uint32_t.
        std::memcpy(&length, current_.data() + at_, sizeof length);
        record = std::span<const uint8_t>(current_.data() + at_ + sizeof length, length);
        at_ += sizeof length + length;
        return Status::kOk;
    }

  private:
    // Four chunks of 256 KiB may wait while one more is being filled and another taken, so about
    // 1.5 MiB is in use at most, plus the record by which each chunk passes its limit.
    static constexpr size_t kChunkBytes = 256 * 1024, kChunks = 4;

    // Each record as its length and its bytes, a chunk at a time.
    void Run(RecordFile& from) {
        std::vector<uint8_t> chunk;
        // Waits for room in the queue, then gives the chunk away and starts a new one. It returns
        // false once the pipe is cancelled, and go_on carries that back to ReadAll to end the
        // reading.
        auto hand_on = [&] {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return full_.size() < kChunks || cancel_; });
            if (cancel_) return false;
            full_.push_back(std::move(chunk));
            chunk = {};
            changed_.notify_all();
            return true;
        };
        bool go_on = true;
        const Status s = from.ReadAll(0, [&](std::span<const uint8_t> record) {
            const auto length = static_cast<uint32_t>(record.size());
            const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
            chunk.insert(chunk.end(), bytes, bytes + sizeof length);
            chunk.insert(chunk.end(), record.begin(), record.end());
            // The size is tested only after a whole record has been added, so a record never spans
            // two chunks; Next() relies on that when it makes a span. A record larger than a chunk
            // simply makes a larger chunk.
            if (chunk.size() >= kChunkBytes) go_on = hand_on();
            return go_on;
        });
        // The last chunk is seldom full and has to be handed on here, or the final records would
        // be lost. After an error it is dropped, as the load will fail anyway.
        if (s == Status::kOk && go_on && !chunk.empty()) hand_on();
        std::lock_guard lock(mutex_);
        // Set under one lock with status_, and only after the last chunk is queued, so whoever
        // sees done_ with an empty queue can trust the status.
        done_ = true;
        status_ = s;
        changed_.notify_all();
    }

    std::mutex mutex_;
    // Serves both directions: "a chunk is there" for Next() and "there is room" for hand_on. Each
    // side waits with its own condition and checks it again on waking.
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> full_;  // chunks read, not yet taken
    bool done_ = false, cancel_ = false;
    Status status_ = Status::kOk;
    std::vector<uint8_t> current_;  // the chunk being taken
    // Offset in current_ of the next record's length. Like current_, it is used only by the thread
    // that calls Next(), so it needs no lock.
    size_t at_ = 0;
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace

int StatCommand(const Options& o) {
    NeedOperands(o, 1, "stat FILE [--json]");
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    if (o.json) {
        Emit(DescriptionJson(d) + "\n");
        Flushed();
        return exit_code::kDone;
    }
    std::ostringstream out;
    out << f.name() << "\n"
        << "  record length  " << d.spec.record_length << "\n"
        << "  page size      " << d.spec.page_size << "\n"
        << "  file flags     " << d.spec.file_flags << "\n"
        << "  records        " << d.records << "\n\n";
    char line[160];
    std::snprintf(line, sizeof line, "  %-4s %-8s %-9s %-7s %-24s %-5s %s\n", "key", "segment",
                  "position", "length", "flags", "type", "unique values");
    out << line;
    for (size_t k = 0; k < d.spec.keys.size(); ++k) {
        const auto& segments = d.spec.keys[k].segments;
        for (size_t i = 0; i < segments.size(); ++i) {
            const recmgr::KeySegment& s = segments[i];
            // A key takes one row per segment; its number and count of unique values stand only in
            // the first. Keys count from 0 and segments from 1. The temporary strings behind
            // c_str() live until the end of this statement, long enough for snprintf.
            std::snprintf(line, sizeof line, "  %-4s %-8zu %-9u %-7u %-24s %-5u %s\n",
                          i == 0 ? std::to_string(k).c_str() : "", i + 1, s.position, s.length,
                          FlagWords(s.flags).c_str(), s.extended_type,
                          i == 0 ? std::to_string(d.distinct[k]).c_str() : "");
            out << line;
        }
    }
    Emit(out.str());
    Flushed();
    return exit_code::kDone;
}

int SaveCommand(const Options& o) {
    NeedOperands(o, 2, "save FILE OUT [--key N]");
    if (o.operands[1] == "-") return SaveToStandardOutput(o);
    StopOnSignals();
    const std::string& out_path = o.operands[1];
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    // Can be checked only now, since the number of keys comes from the file's description. A file
    // with three keys takes 0 to 2.
    if (o.key < 0 || o.key >= static_cast<int>(d.spec.keys.size()))
        throw Failure(exit_code::kUsage, f.name() + " has no key " + std::to_string(o.key));
    // The file being saved is open here now: by any name, it is refused as in use.
    ExpectSaveFileTarget(out_path, "the file being saved");

    // Written beside its place and renamed there once complete: an interrupted save leaves
    // nothing that looks like a save file.
    PartFile part(out_path);
    // Static because the stream uses it until it is closed: `part` is declared earlier, so a local
    // buffer would be destroyed before it. setvbuf must also come before the first write to the
    // stream, hence before the writer is made.
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(part.file(), buffer.data(), _IOFBF, buffer.size());
    SaveWriter writer(part.file(), out_path, d.spec);
    Progress progress("saved", d.records);
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           // Returning false ends the reading early; the check after ReadAll then
                           // reports the stop.
                           if (StopRequested()) return false;
                           writer.Add(record);
                           progress.Step(writer.count());
                           return true;
                       }),
             "reading its records");
    // Must come before Finish(), or a save cut short would be completed as though it held every
    // record.
    if (StopRequested()) Stopped(out_path + " was not written");
    writer.Finish();
    // The last point at which a signal still prevents the save. One that arrives later finds the
    // file being put in place and the command ends normally.
    if (StopRequested()) Stopped(out_path + " was not written");
    part.Commit();
    Emit("saved " + Counted(writer.count(), "record") + " of " + f.name() + " to " + out_path +
         "\n");
    Flushed();
    return exit_code::kDone;
}

namespace {

int LoadSaveFile(const Options& o) {
    const std::string in_path = InputName(o.operands[1]);
    // Checked whole before anything is loaded: a damaged save file changes nothing.
    {
        File in = OpenInput(o.operands[1]);
        SaveReader check(in.get(), in_path);
        std::span<const uint8_t> record;
        // The body is empty on purpose: reading to the end is the check, and damage leaves Next()
        // as a Failure before the target is opened.
        while (check.Next(record)) {
        }
    }
    // The input is opened anew because the check above read its own stream to the end.
    File in = OpenInput(o.operands[1]);
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(in.get(), buffer.data(), _IOFBF, buffer.size());
    SaveReader reader(in.get(), in_path);

    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "the save file being loaded");
    RecordFile f(where);
    // Declared outside the try block so that the handlers below can still ask whether this load
    // made the file.
    MadeForLoad made(f, where);
    try {
        Status opened = OpenToLoad(f);
        if (opened == Status::kFileNotFound) {
            // The description comes from the save file, so a missing target can be made. Made()
            // follows at once, so that a failure in any later step, the second open included,
            // removes the file again.
            f.Expect(f.Create(reader.spec()), "creating it");
            made.Made();
            opened = OpenToLoad(f);
        }
        f.Expect(opened, "opening it");
        Description d;
        f.Expect(f.Stat(d), "reading its description");
        // Adding with --append is held to this too: records cut for one layout must not go into a
        // file with another.
        if (!SameSpec(d.spec, reader.spec()))
            throw Failure(exit_code::kError, f.name() + " has other records or keys than " +
                                                 in_path + " describes; nothing was loaded");
        ExpectEmptyOrAppend(f, d, o);
        std::string failure;
        Progress progress("loaded", 0);
        uint64_t count = 0;
        LoadAll(
            f,
            [&](std::span<const uint8_t>& record) {
                if (StopRequested()) return Status::kInvalidOperation;
                try {
                    if (!reader.Next(record)) return Status::kEndOfFile;
                } catch (const Failure& e) {
                    // The exception is turned into a text and a status so that it does not pass
                    // through InsertAll, which can then end the load in its own way. LoadAll finds
                    // the text and throws a Failure with it.
                    failure = e.what();
                    return Status::kIoError;
                }
                progress.Step(reader.count());
                return Status::kOk;
            },
            in_path, failure, count);
    } catch (const Failure& e) {
        // A file that was there before keeps its place, and the first failure goes on unchanged.
        // Only a file made here is undone, with its fate added to the message and the exit status
        // kept.
        if (!made.made()) throw;
        throw Failure(e.status, e.what() + made.Undo());
    } catch (...) {
        if (made.made()) made.Undo();
        throw;
    }
    Emit("loaded " + Counted(reader.count(), "record") + " from " + in_path + " into " + f.name() +
         (made.made() ? " (created with the save file's description)" : "") + "\n");
    Flushed();
    return exit_code::kDone;
}

int LoadCsv(const Options& o) {
    const std::string in_path = InputName(o.operands[1]);
    const FieldLayout layout = LoadLayout(o.layout);
    File in = OpenInput(o.operands[1]);
    CsvReader csv(in.get());
    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "the CSV file being loaded");
    RecordFile f(where);
    // A CSV file brings neither keys nor a record length, so unlike a save file it cannot create
    // its target; the file must exist.
    const Description d = Opened(f, false);
    ExpectEmptyOrAppend(f, d, o);
    layout.ExpectFits(d.spec.record_length, f.name());
    std::vector<std::string> row;
    std::string error;
    // Next() returns false both at the end and on an error, and only the text in `error` tells
    // them apart. An empty input gives no text, hence "no header row".
    if (!csv.Next(row, error))
        throw Failure(exit_code::kError,
                      in_path + ", row 1: " + (error.empty() ? "no header row" : error));
    std::vector<std::string> names;
    for (const Field& field : layout.fields)
        names.push_back(field.name);
    // Names, order and number must all agree, because the rows below are matched to the layout by
    // position alone. Two swapped columns would otherwise load into each other's fields.
    if (row != names)
        throw Failure(exit_code::kError, in_path + ", row 1: the header names the fields " +
                                             CsvLine(row).substr(0, CsvLine(row).size() - 2) +
                                             ", the layout " +
                                             CsvLine(names).substr(0, CsvLine(names).size() - 2));
    // One buffer serves the whole load: each call overwrites it and hands out a span over it, so a
    // record lasts until the next call.
    std::vector<uint8_t> record(d.spec.record_length);
    std::string failure;
    Progress progress("loaded", 0);
    uint64_t count = 0;
    LoadAll(
        f,
        [&](std::span<const uint8_t>& out) {
            if (StopRequested()) return Status::kInvalidOperation;
            if (!csv.Next(row, error)) {
                if (error.empty()) return Status::kEndOfFile;
                failure = in_path + ", row " + std::to_string(csv.record()) + ": " + error;
                return Status::kInvalidOperation;
            }
            // Row numbers count the header as row 1, so the first record comes from row 2.
            const std::string at = in_path + ", row " + std::to_string(csv.record());
            if (row.size() != layout.fields.size()) {
                failure = at + ": " + std::to_string(row.size()) + " columns; the layout has " +
                          std::to_string(layout.fields.size());
                return Status::kInvalidOperation;
            }
            // Clears what the row before left behind and gives bytes that no field covers a fixed
            // value, a space.
            std::fill(record.begin(), record.end(), ' ');
            for (size_t i = 0; i < row.size(); ++i) {
                if (std::string wrong = SetField(layout.fields[i], row[i], record);
                    !wrong.empty()) {
                    failure = at + ", column " + layout.fields[i].name + ": " + wrong;
                    return Status::kInvalidOperation;
                }
            }
            out = record;
            // Takes the header off the count: after row 2 one record has been given.
            progress.Step(csv.record() - 1);
            return Status::kOk;
        },
        in_path, failure, count);
    // The record numbers the record manager counts are the CSV's data rows.
    Emit("loaded " + Counted(count, "record") + " from " + in_path + " into " + f.name() + "\n");
    Flushed();
    return exit_code::kDone;
}

}  // namespace

int LoadCommand(const Options& o) {
    NeedOperands(o, 2,
                 "load FILE IN [--append]  |  vexrec load FILE IN --layout LAYOUT --csv "
                 "[--append]");
    // The two options go together or not at all. With --csv alone this compares true with false
    // and refuses; with both or neither the sides are equal.
    if (o.csv != !o.layout.empty())
        throw Failure(exit_code::kUsage, "load from CSV takes both --csv and --layout LAYOUT");
    StopOnSignals();
    return o.csv ? LoadCsv(o) : LoadSaveFile(o);
}

int CreateCommand(const Options& o) {
    NeedOperands(o, 1, "create FILE --like OTHER | --from DESCRIPTION");
    // True when both options are given and when neither is, so exactly one gets past.
    if (o.like.empty() == o.from.empty())
        throw Failure(exit_code::kUsage, "create takes one of --like OTHER and --from DESCRIPTION");
    recmgr::FileSpec spec;
    if (!o.like.empty()) {
        // The scope closes the model file again before the new file is touched; only its
        // description is carried out.
        RecordFile other(ParseLocation(o.like));
        spec = Opened(other, true).spec;
    } else {
        spec = SpecFromJson(ReadText(o.from, "the description"), InputName(o.from));
    }
    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "");
    RecordFile f(where);
    // Create itself tells whether the name is taken. Asking beforehand would leave a gap in which
    // another program could make the file.
    const Status s = f.Create(spec);
    if (s == Status::kFileAlreadyExists)
        throw Failure(exit_code::kError, f.name() + " already exists; nothing was changed");
    f.Expect(s, "creating it");
    Emit("created " + f.name() + ", empty\n");
    Flushed();
    return exit_code::kDone;
}

int CopyCommand(const Options& o) {
    NeedOperands(o, 2, "copy FROM TO [--replace]");
    if (o.replace) return ReplaceCopyCommand(o);
    StopOnSignals();
    RecordFile from(ParseLocation(o.operands[0]));
    // The source is opened before the target is examined, so that naming the same file twice can
    // be noticed while it is in use.
    const Description d = Opened(from, true);
    const Location to_where = ParseLocation(o.operands[1]);
    ExpectRecordFileTarget(to_where, "the file being copied");
    RecordFile to(to_where);
    // An existing target is no error yet; whether it may be filled depends on what it holds, which
    // is read next. A target made here stays after a stopped copy, and a later run can fill it
    // while it is empty and has the same description.
    const Status made = to.Create(d.spec);
    if (made != Status::kFileAlreadyExists) to.Expect(made, "creating it");
    const Description there = Opened(to, false);
    // A copy that was interrupted left an empty file (the copy is one change): it is filled
    // now. Anything else already there is left alone.
    if (made == Status::kFileAlreadyExists && (there.records != 0 || !SameSpec(there.spec, d.spec)))
        throw Failure(exit_code::kError,
                      to.name() + " already exists and holds " + Counted(there.records, "record") +
                          (SameSpec(there.spec, d.spec) ? "" : " of another layout") +
                          "; nothing was changed (--replace puts the copy in its place)");
    Progress progress("copied", d.records);
    // `read` counts the records handed to the target and drives the progress display; `count` is
    // InsertAll's own number, used in messages about a failing record.
    uint64_t read = 0, count = 0;
    std::string failure;
    {
        RecordPipe source(from);  // read while the target is written; ends before `from`'s next use
        Status source_status = Status::kOk;
        LoadAll(
            to,
            [&](std::span<const uint8_t>& record) {
                if (StopRequested()) return Status::kInvalidOperation;
                const Status s = source.Next(record);
                if (s == Status::kEndOfFile) return s;
                if (s != Status::kOk) {
                    failure = from.name() +
                              ": reading its records: the record manager answered "
                              "status " +
                              std::to_string(recmgr::Code(s)) + " (" +
                              recmgr::StatusMeaning(recmgr::Code(s)) + ")" +
                              DamageHint(from.name(), s);
                    // Lets LoadAll tell a source that failed with a record-manager status from
                    // other failures of a source, and so choose the exit status.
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
    // Waits for the other pass and throws here whatever Failure it ended with.
    const Contents source = read_source.get();
    if (!(source == target))
        throw Failure(exit_code::kError, "the copy does not match: " + from.name() + " holds " +
                                             Counted(source.records, "record") + " (checksum " +
                                             Hex(source.sum) + "), " + to.name() + " " +
                                             std::to_string(target.records) + " (checksum " +
                                             Hex(target.sum) + ")");
    Emit("copied " + Counted(target.records, "record") + " from " + from.name() + " to " +
         to.name() + "; verified: both hold " + Counted(target.records, "record") + ", checksum " +
         Hex(target.sum) + "\n");
    Flushed();
    return exit_code::kDone;
}

int DumpCommand(const Options& o) {
    NeedOperands(o, 1, "dump FILE --layout LAYOUT [--format csv|jsonl|table] [--key N]");
    if (o.layout.empty()) throw Failure(exit_code::kUsage, "dump takes --layout LAYOUT");
    // Without --format a person at a terminal gets a table, while a pipe or a file gets CSV.
    std::string format = o.format.empty() ? (isatty(STDOUT_FILENO) ? "table" : "csv") : o.format;
    if (format != "csv" && format != "jsonl" && format != "table")
        throw Failure(exit_code::kUsage, "the format is csv, jsonl or table, not '" + format + "'");
    const FieldLayout layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    layout.ExpectFits(d.spec.record_length, f.name());
    if (o.key < 0 || o.key >= static_cast<int>(d.spec.keys.size()))
        throw Failure(exit_code::kUsage, f.name() + " has no key " + std::to_string(o.key));

    std::vector<std::string> names;
    std::vector<size_t> widths;
    for (const Field& field : layout.fields) {
        names.push_back(field.name);
        // A hex field shows two characters for each byte, so 4 bytes need 8 columns. A column is
        // never narrower than its heading.
        widths.push_back(std::max<size_t>(
            field.name.size(), field.type == Field::Type::kHex ? 2 * field.length : field.length));
    }
    // A row of the table: each value padded to its column (the values are code page 437
    // characters, each one column wide).
    const auto table_row = [&](const std::vector<std::string>& values) {
        std::string line;
        for (size_t i = 0; i < values.size(); ++i) {
            size_t shown = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top two bits
            // and are skipped. "é" is the bytes C3 A9; only C3 counts, giving one column.
            for (unsigned char c : values[i])
                shown += (c & 0xC0) != 0x80;
            line += values[i];
            // Two spaces part the columns: a 4-character value in a column 10 wide is followed by
            // 8 spaces. The last column gets none, which avoids trailing blanks.
            if (i + 1 < values.size()) line += std::string(widths[i] - shown + 2, ' ');
        }
        return line + "\n";
    };
    TableOutput table;  // through the pager, when it is longer than the terminal
    if (format == "csv") Emit(CsvLine(names));
    if (format == "table") {
        table.Write(table_row(names));
        std::vector<std::string> rules;
        for (size_t w : widths)
            rules.push_back(std::string(w, '-'));
        table.Write(table_row(rules));
    }
    std::vector<std::string> values(layout.fields.size());
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           for (size_t i = 0; i < layout.fields.size(); ++i)
                               values[i] = FieldText(layout.fields[i], record);
                           if (format == "csv") {
                               Emit(CsvLine(values));
                           } else if (format == "table") {
                               table.Write(table_row(values));
                           } else {
                               // The ordered form keeps the fields in the layout's order, where
                               // the plain json type would sort them by name. dump() without an
                               // indent writes a single line, as JSON Lines needs.
                               nlohmann::ordered_json line;
                               for (size_t i = 0; i < values.size(); ++i)
                                   line[names[i]] = TypedValue(layout.fields[i], values[i]);
                               Emit(line.dump() + "\n");
                           }
                           // Ends the reading as soon as output no longer goes anywhere, so a
                           // large file is not read to its end for nothing.
                           return !std::ferror(stdout) && table.good();
                       }),
             "reading its records");
    table.Finish();
    Flushed();
    return exit_code::kDone;
}

int CheckCommand(const Options& o) {
    NeedOperands(o, 1, "check FILE");
    RecordFile f(ParseLocation(o.operands[0]));
    std::vector<std::string> findings;
    // Holds the list at 50, so that one damaged index does not fill memory and screen with a line
    // for each record. The walk itself goes on, because its counts are needed afterwards.
    const auto find = [&findings](const std::string& what) {
        if (findings.size() < 50) findings.push_back(what);
    };
    // A description that does not fit the records: the file does not open, and that is the
    // finding.
    const Status opened = f.Open(true);
    if (opened == Status::kIoError && !f.OpenFault().empty()) {
        Emit(f.name() + ": 1 problem found:\n  the file's description: " + f.OpenFault() + "\n");
        Flushed();
        return exit_code::kError;
    }
    f.Expect(opened, "opening it");
    Description d;
    f.Expect(f.Stat(d), "reading its description");
    std::string storage;
    const Status checked = f.CheckStorage(storage);
    if (checked != Status::kOk) {
        // The storage's findings, one a line (it gives them with "; " or line ends between).
        std::string lines = storage;
        // Each replacement removes the match it found, so the search comes to an end.
        for (size_t at; (at = lines.find("; ")) != std::string::npos;)
            lines.replace(at, 2, "\n");
        std::istringstream each(lines);
        for (std::string line; std::getline(each, line);)
            if (!line.empty() && !line.starts_with("*** in database"))
                find("the storage's own check: " + line);
        // Added after the separate lines, so a failed check leaves a finding even when the storage
        // gave no text.
        find("the storage's own check answered status " + std::to_string(recmgr::Code(checked)));
    }

    std::string summary;
    for (size_t k = 0; k < d.spec.keys.size(); ++k) {
        const recmgr::KeySpec& key = d.spec.keys[k];
        // `previous` stays empty until a first record has been examined, which is how the code
        // below knows there is nothing to compare with yet.
        std::vector<uint8_t> value(key.length()), previous;
        uint64_t records = 0, distinct = 0;
        const std::string name = "key " + std::to_string(k);
        const Status walked = f.Each(static_cast<int>(k), [&](std::span<const uint8_t> record,
                                                              std::span<const uint8_t> returned) {
            // Counted before the length is tested, so a record of the wrong size still counts
            // towards the total compared with the description.
            ++records;
            const std::string at = name + ", record " + std::to_string(records);
            if (record.size() != d.spec.record_length) {
                find(at + ": " + std::to_string(record.size()) + " bytes, not the record length");
                // Going on to Extract would read key segments at positions the record may not
                // have. `previous` stays as it was, so the next record is compared with the last
                // one of the right length.
                return true;
            }
            key.Extract(record, value);
            if (!std::equal(value.begin(), value.end(), returned.begin()))
                find(at + ": the key value in the record is not the one its index holds");
            if (!previous.empty()) {
                // Comparing neighbours is enough: in key order equal values stand together, so A,
                // A, B gives two distinct values. memcmp compares unsigned bytes, so this rests on
                // Extract giving values whose byte order is the key's order.
                const int order = std::memcmp(previous.data(), value.data(), value.size());
                if (order > 0) find(at + ": out of the key's order");
                if (order == 0 && !key.duplicates())
                    find(at + ": a value the key holds twice, though it is unique");
                if (order != 0) ++distinct;
            } else {
                ++distinct;
            }
            previous = value;
            return true;
        });
        // Counts from a walk cut short would differ from the description for that reason alone, so
        // both comparisons below are skipped for this key and the next one is taken.
        if (walked != Status::kOk) {
            // What could be read was checked; the rest of this key cannot be.
            find(name + ": reading its records stopped after record " + std::to_string(records) +
                 ": the record manager answered status " + std::to_string(recmgr::Code(walked)) +
                 " (" + recmgr::StatusMeaning(recmgr::Code(walked)) + ")");
            summary += "; " + name + ": unreadable";
            continue;
        }
        if (records != d.records)
            find(name + ": " + std::to_string(records) +
                 " records in its order, but the file "
                 "counts " +
                 std::to_string(d.records));
        if (distinct != d.distinct[k])
            find(name + ": " + std::to_string(distinct) + " distinct values, but the file counts " +
                 std::to_string(d.distinct[k]));
        summary += "; " + name + ": " + Counted(records, "record") + " in order, " +
                   Counted(distinct, "value");
    }
    if (findings.empty()) {
        Emit(f.name() + ": all is well: " + Counted(d.records, "record") + " of " +
             std::to_string(d.spec.record_length) + " bytes" + summary + "; storage: " + storage +
             "\n");
        Flushed();
        return exit_code::kDone;
    }
    // At 50 the list may have been cut, and the code cannot tell exactly 50 from more, hence "or
    // more".
    std::string out = f.name() + ": " + std::to_string(findings.size()) +
                      (findings.size() == 50 ? " or more" : "") + " problems found:\n";
    for (const std::string& line : findings)
        out += "  " + line + "\n";
    Emit(out);
    Flushed();
    // Returned, not thrown: the findings are the command's result and go to standard output, while
    // the status tells scripts that the file has problems.
    return exit_code::kError;
}

}  // namespace vex::vexrec
