/*
 * Provides numbered channels to host files, the null device, the screen and the printer, and turns
 * host errors into run-time error numbers. Open checks its arguments and puts a Channel into
 * table_, where Get finds it for the later calls. File output gathers in Channel::out until Write
 * or Close flushes it; file input arrives through Fill in Channel::in, from which LineInput takes
 * lines. Records bypass both buffers and move between the file and a block of the machine's
 * memory. Since output is held back, a file is complete once its channel has been closed.
 */
#include "vex/dos/channels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vex/dos/ending_signal.h"
#include "vex/dos/runtime_error.h"
#include "vex/pc/dos_names.h"
#include "vex/pc/protected_file.h"

namespace vex::dos {

namespace {

// The first is the level at which Write empties the buffer, not a hard limit: a single longer text
// may pass it for a moment. The second is how much Fill asks for in one read.
constexpr size_t kOutputBuffer = 4096, kInputChunk = 16384;

// Whether a read or write (`events`) on `fd` can go ahead within one frame's time (1/60 s); a
// regular file always can at once. A signal ends the wait early.
bool ReadySoon(int fd, short events) {
    pollfd p{fd, events, 0};
    // The integer division gives 16 ms. A return of 0 means the time ran out; -1, as after a
    // signal, counts as ready, so the caller goes on to the real call and meets the condition
    // there.
    return poll(&p, 1, 1000 / 60) != 0;
}

enum class Device { File, Null, Screen, Printer };

// The device a name means, or the run-time error of a name that cannot be opened at all.
struct Recognised {
    Device device = Device::File;
    int error = 0;
};

// Sorts a name by comparing it in upper case, so "con" and "CON" mean the same. The order matters:
// the known devices are taken out before the general colon rules, which would otherwise refuse
// "CON:" or "LPT1:".
Recognised Recognise(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return {.error = err::kBadFileName};
    std::string upper(name);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string_view base = upper;
    bool colon = base.ends_with(':');
    if (colon) base.remove_suffix(1);
    if (base == "NUL") return {Device::Null};
    // CON works with or without a colon; SCRN needs it, and without one it is an ordinary file
    // name.
    if (base == "CON" || (colon && base == "SCRN")) return {Device::Screen};
    if (base == "PRN" || base == "LPT1") return {Device::Printer};
    if (colon && !base.empty() && base.size() <= 5 &&
        std::all_of(base.begin(), base.end(), [](char ch) { return std::isalnum(ch); }))
        return {.error = err::kDeviceUnavailable};  // COM1:, LPT2:, KYBD: and the like
    // A colon anywhere else, as in "A:B", cannot be part of a name.
    if (upper.find(':') != std::string::npos) return {.error = err::kBadFileName};
    return {Device::File};
}

// Tells a missing file from a missing folder, which open() reports alike as ENOENT. A name without
// a slash lies in the current directory, and one whose last slash comes first lies in the root.
bool FolderOfExists(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return true;  // the current directory
    std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Maps the errno of a failed open() to a run-time error. The name is needed for ENOENT alone, to
// look at its folder.
int OpenError(int error, const std::string& name) {
    switch (error) {
        case ENOENT:
            return FolderOfExists(name) ? err::kFileNotFound : err::kPathNotFound;
        case ENOTDIR:
            return err::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return err::kPermissionDenied;
        case EISDIR:
            return err::kPathFileAccess;
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return err::kBadFileName;
        case ENOSPC:
        case EDQUOT:
            return err::kDiskFull;
        case EMFILE:
        case ENFILE:
            return err::kTooManyFiles;
        case ENXIO:
        case ENODEV:
            return err::kDeviceUnavailable;
        case EIO:
            return err::kDeviceIoError;
        default:
            return err::kPathFileAccess;
    }
}

int WriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        // A file that has reached its size limit counts as a full disk.
        case EFBIG:
            return err::kDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return err::kPermissionDenied;
        default:
            return err::kDeviceIoError;
    }
}

int ReadError(int error) {
    return error == EISDIR ? err::kPathFileAccess : err::kDeviceIoError;
}

}  // namespace

// One open channel. fd is 0 or more for a host file and stays -1 for the devices; record and
// record_length are set in Random mode, also on the null device. out serves the writing modes and
// in the reading of lines.
struct Channels::Channel {
    Device device = Device::File;
    Mode mode = Mode::Input;
    std::string name;  // as the program gave it
    std::string path;  // the host's file it means
    int fd = -1;
    std::string out;  // written, not yet on the file
    std::string in;   // read from the file, not yet taken from `taken` on
    size_t taken = 0;
    bool pending_cr = false;  // the screen got a CR; a LF next makes it a line end
    pc::Address record{};
    int record_length = 0;
    bool past_end = false;  // the last GetRecord read beyond the end of the file
};

// Writing `path` would destroy a file the program depends on: one the library's rule protects
// (pc/protected_file.h) or one the program is about to read (the file a report copies, say).
bool Channels::KeptFromOutput(const std::string& path) const {
    if (pc::ProtectionOf(path) != pc::Protection::kNone) return true;
    struct stat st {};
    // A file that does not exist yet, or a device, has no contents to lose.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    for (const std::string& name : kept_from_output_) {
        // Files are compared by device and inode, not by name, so another spelling of the path or
        // a link to the same file is recognised too. The stat is made afresh for each check
        // because the file may have been replaced since it was registered.
        struct stat kept {};
        if (stat(pc::HostPath(name).c_str(), &kept) == 0 && kept.st_dev == st.st_dev &&
            kept.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// Reading `path` on a descriptor of our own would drop the locks that another descriptor of
// this program holds on it (the record manager's on its database and side files) when the
// channel closes: such a file is refused. The channels' own descriptors hold no locks.
bool Channels::LockedHere(const std::string& path) const {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Collects the descriptors to leave out of the search, so a file that is open on another
    // channel can still be opened for input.
    std::vector<int> ours;
    for (const auto& c : table_)
        if (c && c->fd >= 0) ours.push_back(c->fd);
    return pc::OpenInThisProgram(st, ours);
}

Channels::Channels(pc::Machine& machine) : machine_(machine) {}

Channels::~Channels() {
    CloseAllAtEnd();
}

void Channels::KeepFromOutput(std::string_view name) {
    kept_from_output_.emplace_back(name);
}

void Channels::AllowOutput(std::string_view name) {
    // Takes back one registration whose text is exactly the same; a name registered twice stays
    // protected until it has been allowed twice.
    auto it = std::find(kept_from_output_.begin(), kept_from_output_.end(), name);
    if (it != kept_from_output_.end()) kept_from_output_.erase(it);
}

bool Channels::IsOpen(int channel) const {
    // The range test comes first because it guards the index into table_.
    return channel >= 1 && channel <= kMaxChannel && table_[channel] != nullptr;
}

// The common entry check: a number out of range and a number not open give the same error.
Channels::Channel& Channels::Get(int channel, Where where) {
    if (!IsOpen(channel)) Raise(err::kBadFileNumber, where);
    return *table_[channel];
}

// Checks the number, the record length and the name before it touches the host. The new channel
// enters table_ in the last step, so a refused open leaves the number free for another try.
void Channels::Open(int channel, std::string_view name, Mode mode, int record_length, Where where) {
    if (channel < 1 || channel > kMaxChannel) Raise(err::kBadFileNumber, where);
    if (table_[channel]) Raise(err::kFileAlreadyOpen, where);
    // The length matters in Random mode alone; the other modes ignore it.
    if (mode == Mode::Random && (record_length < 1 || record_length > 32767))
        Raise(err::kIllegalFunctionCall, where);
    Recognised what = Recognise(name);
    if (what.error) Raise(what.error, where);

    auto c = std::make_unique<Channel>();
    c->device = what.device;
    c->mode = mode;
    c->name = std::string(name);
    c->path = pc::HostPath(name);
    switch (what.device) {
        case Device::Null:
            break;
        case Device::Screen:
        case Device::Printer:
            // Screen and printer can be written to, in Output or Append mode, but not read.
            if (mode == Mode::Input || mode == Mode::Random) Raise(err::kBadFileMode, where);
            break;
        case Device::File: {
            int flags = O_CLOEXEC | O_NOCTTY;
            switch (mode) {
                case Mode::Input:
                    flags |= O_RDONLY;
                    break;
                case Mode::Output:
                    // O_TRUNC empties the file within open() itself, so KeptFromOutput has to be
                    // asked before that call.
                    flags |= O_WRONLY | O_CREAT | O_TRUNC;
                    break;
                case Mode::Append:
                    flags |= O_WRONLY | O_CREAT | O_APPEND;
                    break;
                case Mode::Random:
                    flags |= O_RDWR | O_CREAT;
                    break;
            }
            // Output, Append and Random write; Input only reads, but its close must not drop
            // the locks of another descriptor.
            if (mode == Mode::Input ? LockedHere(c->path) : KeptFromOutput(c->path))
                Raise(err::kPermissionDenied, where);
            // A FIFO or a device may keep open() waiting; an ending signal interrupts it.
            if (struct stat st{}; stat(c->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                machine_.BeforeBlockingCall();
            int fd = -1;
            // The condition does the work and the body stays empty: an interrupted open() is tried
            // again as long as RetryAfterInterrupt agrees, and other errors end the loop at once.
            while ((fd = open(c->path.c_str(), flags, 0666)) < 0 && errno == EINTR &&
                   RetryAfterInterrupt()) {
            }
            if (fd < 0) Raise(OpenError(errno, c->path), where);
            struct stat st {};
            // Opening a directory for reading succeeds, so it is caught here; the writing modes
            // get EISDIR from open(), which OpenError maps to the same run-time error.
            if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                close(fd);
                Raise(err::kPathFileAccess, where);
            }
            c->fd = fd;
            break;
        }
    }
    // The buffer lives in the machine's memory so that the program can reach it by address;
    // Release frees it.
    if (mode == Mode::Random) {
        c->record_length = record_length;
        c->record = machine_.Allocate(static_cast<uint32_t>(record_length));
    }
    // The channels on the printer share one job: the first user begins it, and Close ends it with
    // the last.
    if (what.device == Device::Printer && printer_users_++ == 0) {
        machine_.BeforeBlockingCall();  // finding the spooler runs a command
        printer_->Begin();
    }
    table_[channel] = std::move(c);
}

void Channels::Close(int channel, Where where) {
    if (channel < 1 || channel > kMaxChannel) Raise(err::kBadFileNumber, where);
    // Closing a channel that is not open does nothing and is no error.
    if (!table_[channel]) return;
    Channel& c = *table_[channel];
    switch (c.device) {
        case Device::Null:
            break;
        case Device::Screen:
            // A CR still waiting for its LF will not get one any more, so it is shown as a
            // character now.
            if (c.pending_cr) machine_.display().Put('\r');
            break;
        case Device::Printer:
            // The job ends with the last channel on the printer; a refused job keeps it open.
            if (printer_users_ == 1) {
                machine_.BeforeBlockingCall();  // the spooler takes the job
                printer_->End(where);
            }
            break;
        case Device::File: {
            Flush(c, where);  // a failure keeps the channel open with what it holds
            int fd = c.fd;
            // Cleared before close() so that Release does not close the same number again; by then
            // it could belong to another file.
            c.fd = -1;
            int failed = close(fd) != 0 ? errno : 0;
            Release(channel);
            if (failed && failed != EINTR) Raise(WriteError(failed), where);
            return;
        }
    }
    Release(channel);
}

// Gives back what the channel holds without flushing or ending a print job, so Close does that
// work first. The channel must be open, and references to it are dead afterwards.
void Channels::Release(int channel) {
    Channel& c = *table_[channel];
    if (c.device == Device::Printer) --printer_users_;
    if (c.fd >= 0) close(c.fd);
    if (c.record_length) machine_.Free(c.record);
    table_[channel].reset();
}

// Goes on past a failure so that one bad channel does not keep the others open, and throws the
// first error at the end. A channel whose flush failed is still open then and can be closed again.
void Channels::CloseAll(Where where) {
    std::optional<RuntimeError> first;
    for (int channel = 1; channel <= kMaxChannel; ++channel) {
        try {
            Close(channel, where);
        } catch (const RuntimeError& e) {
            if (!first) first = e;
        }
    }
    if (first) throw *first;
}

std::vector<Channels::CloseFailure> Channels::CloseAllAtEnd() {
    std::vector<CloseFailure> failures;
    for (int channel = 1; channel <= kMaxChannel; ++channel) {
        if (!table_[channel]) continue;
        try {
            Close(channel);
        } catch (const RuntimeError& e) {
            failures.push_back({channel, table_[channel]->name, e.number()});
            Release(channel);
        }
    }
    return failures;
}

std::string Channels::CloseFailure::Describe() const {
    return "Channel " + std::to_string(channel) + " (" + name +
           ") could not be closed: run-time error " + std::to_string(number) + " (" +
           ErrorMeaning(number) + "); what it held is lost";
}

// Text and line end go to Print as one piece, so they enter the file buffer together.
void Channels::PrintLine(int channel, std::string_view text, Where where) {
    std::string line(text);
    line += "\r\n";
    Print(channel, line, where);
}

void Channels::Print(int channel, std::string_view text, Where where) {
    Channel& c = Get(channel, where);
    // What remains is Output and Append; records are written by PutRecord instead.
    if (c.mode == Mode::Input || c.mode == Mode::Random) Raise(err::kBadFileMode, where);
    Write(c, text, where);
}

void Channels::Write(Channel& c, std::string_view bytes, Where where) {
    switch (c.device) {
        case Device::Null:
            return;
        case Device::Screen:
            WriteScreen(c, bytes);
            return;
        case Device::Printer:
            machine_.BeforeBlockingCall();  // a device may keep the write waiting
            printer_->Write(bytes, where);
            return;
        case Device::File:
            break;
    }
    // Older output goes to the file first, so a write that fails takes nothing of its text.
    if (!c.out.empty() && c.out.size() + bytes.size() > kOutputBuffer) Flush(c, where);
    // With 4000 bytes waiting and 200 coming, 4200 is over 4096: the 4000 have gone out above and
    // the 200 stay here. A text of 5000 bytes is added whole and goes out at once by the next
    // line.
    c.out.append(bytes);
    if (c.out.size() >= kOutputBuffer) Flush(c, where);
}

// Turns CR LF into a new line and passes other characters on to the display. A CR is held until
// the next character shows what it means, even when that comes with a later Print: "A\r" followed
// by "\nB" still gives one line end. In "\r\rX" the first CR is shown when the second arrives, and
// the second when X does.
void Channels::WriteScreen(Channel& c, std::string_view bytes) {
    pc::Display& display = machine_.display();
    for (char ch : bytes) {
        if (c.pending_cr) {
            c.pending_cr = false;
            if (ch == '\n') {
                display.NewLine();
                continue;
            }
            display.Put('\r');
        }
        if (ch == '\r')
            c.pending_cr = true;
        else
            display.Put(static_cast<uint8_t>(ch));
    }
}

// Writes out the whole buffer, however many write() calls that takes. After a failure the buffer
// holds exactly the bytes that did not go out, so a later flush carries on without repeating or
// losing any.
void Channels::Flush(Channel& c, Where where) {
    EndIfSignalled();  // a copy that never ends (from a device) stops at an ending signal
    if (!c.out.empty() && !ReadySoon(c.fd, POLLOUT)) machine_.BeforeBlockingCall();
    size_t done = 0;
    while (done < c.out.size()) {
        ssize_t n = write(c.fd, c.out.data() + done, c.out.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            bool again = false;
            try {
                // This call may throw, and the bytes already written must leave the buffer before
                // the exception passes on; otherwise a later flush would write them twice.
                again = RetryAfterInterrupt();
            } catch (...) {
                c.out.erase(0, done);  // what went out stays out
                throw;
            }
            if (again) continue;
        }
        // A write() that takes nothing and reports no error is treated as a full disk, which also
        // keeps the loop from running on without progress.
        int number = n < 0 ? WriteError(errno) : err::kDiskFull;
        c.out.erase(0, done);
        Raise(number, where);
    }
    c.out.clear();
}

bool Channels::Fill(Channel& c, Where where) {
    if (c.device != Device::File) return false;
    EndIfSignalled();
    c.in.erase(0, c.taken);
    c.taken = 0;
    // Unread bytes stay in front, and the new ones are read in behind them.
    size_t had = c.in.size();
    c.in.resize(had + kInputChunk);
    if (!ReadySoon(c.fd, POLLIN)) machine_.BeforeBlockingCall();  // a FIFO or a device that waits
    for (;;) {
        ssize_t n = read(c.fd, c.in.data() + had, kInputChunk);
        if (n < 0 && errno == EINTR) {
            // Shrunk before the call because it may throw: the unfilled chunk must not be left
            // behind looking like input.
            c.in.resize(had);
            if (RetryAfterInterrupt()) {
                c.in.resize(had + kInputChunk);
                continue;
            }
        }
        if (n < 0) {
            c.in.resize(had);
            Raise(ReadError(errno), where);
        }
        // Cuts the chunk to what really arrived; at the end of the file n is 0 and the buffer is
        // back at its former size.
        c.in.resize(had + static_cast<size_t>(n));
        return n > 0;
    }
}

bool Channels::AtEnd(int channel, Where where) {
    Channel& c = Get(channel, where);
    switch (c.mode) {
        case Mode::Input:
            // The end shows itself when a read brings nothing, so this test may read ahead and may
            // wait on a FIFO. What it reads stays in the buffer for LineInput.
            return c.taken == c.in.size() && !Fill(c, where);
        case Mode::Random:
            // For records, the end is what the last GetRecord or PutRecord left in past_end; a
            // record channel on the null device is at its end from the start.
            return c.past_end || c.device == Device::Null;
        default:
            Raise(err::kBadFileMode, where);
    }
}

// Returns the text up to the next LF, without the line end. A file holding "AB\r\nC" gives "AB",
// then "C", and a third call raises the error for input past the end.
std::string Channels::LineInput(int channel, Where where) {
    Channel& c = Get(channel, where);
    if (c.mode != Mode::Input) Raise(err::kBadFileMode, where);
    if (AtEnd(channel, where)) Raise(err::kInputPastEnd, where);
    std::string line;
    for (;;) {
        size_t lf = c.in.find('\n', c.taken);
        if (lf != std::string::npos) {
            line.append(c.in, c.taken, lf - c.taken);
            c.taken = lf + 1;
            // The CR is looked for in the assembled line, so it is found even if it came with one
            // chunk and its LF with the next.
            if (line.ends_with('\r')) line.pop_back();
            return line;
        }
        // No LF in what is buffered: take the rest and mark it as taken before Fill throws it
        // away.
        line.append(c.in, c.taken);
        c.taken = c.in.size();
        if (!Fill(c, where)) return line;  // the last line, without a line end
    }
}

// The address holds until the channel is closed, when Release frees the memory.
pc::Address Channels::RecordBuffer(int channel, Where where) {
    Channel& c = Get(channel, where);
    if (c.mode != Mode::Random) Raise(err::kBadFileMode, where);
    return c.record;
}

int Channels::RecordLength(int channel, Where where) {
    Channel& c = Get(channel, where);
    if (c.mode != Mode::Random) Raise(err::kBadFileMode, where);
    return c.record_length;
}

// Reads one record into the channel's buffer. The buffer is cleared first, so a record that is cut
// short by the end of the file, or lies beyond it, reads as zeros from there on.
void Channels::GetRecord(int channel, long record, Where where) {
    Channel& c = Get(channel, where);
    if (c.mode != Mode::Random) Raise(err::kBadFileMode, where);
    if (record < 1) Raise(err::kBadRecordNumber, where);
    auto buffer = machine_.memory().Bytes(c.record, static_cast<size_t>(c.record_length));
    std::fill(buffer.begin(), buffer.end(), 0);
    // Set in advance, so the early exits below leave it true; a completely read record clears it.
    c.past_end = true;
    if (c.device != Device::File) return;
    // Records count from 1: with a length of 128, record 3 starts at byte 256. The widening to
    // off_t comes before the multiplication.
    off_t at = static_cast<off_t>(record - 1) * c.record_length;
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n =
            pread(c.fd, buffer.data() + done, buffer.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR && RetryAfterInterrupt()) continue;
        if (n < 0) Raise(ReadError(errno), where);
        if (n == 0) return;
        done += static_cast<size_t>(n);
    }
    c.past_end = false;
}

// Writes the buffer to the file at once, without passing through Channel::out. A record beyond the
// present end makes the file longer.
void Channels::PutRecord(int channel, long record, Where where) {
    Channel& c = Get(channel, where);
    if (c.mode != Mode::Random) Raise(err::kBadFileMode, where);
    if (record < 1) Raise(err::kBadRecordNumber, where);
    // The null device accepts the record and drops it.
    if (c.device != Device::File) return;
    auto buffer = machine_.memory().Bytes(c.record, static_cast<size_t>(c.record_length));
    off_t at = static_cast<off_t>(record - 1) * c.record_length;
    size_t done = 0;
    while (done < buffer.size()) {
        // pwrite() may take part of the record, so the loop goes on behind the bytes already
        // written; the position is worked out afresh and does not depend on a file offset.
        ssize_t n =
            pwrite(c.fd, buffer.data() + done, buffer.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR && RetryAfterInterrupt()) continue;
        if (n <= 0) Raise(n < 0 ? WriteError(errno) : err::kDiskFull, where);
        done += static_cast<size_t>(n);
    }
    c.past_end = false;
}

}  // namespace vex::dos
