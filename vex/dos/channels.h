// Numbered channels, opened by name on a device or a file, as a DOS program's file numbers.
//
// Names: "NUL" (the null device: takes everything, gives nothing), "SCRN:" and "CON" (the screen,
// written through the display's teletype steps), "LPT1:" and "PRN" (the printer), with or
// without the colon and in either case; any other name is a file, in the current directory
// unless it says otherwise. A name that looks like a device we do not have ("COM1:") is 68,
// another name with a colon in it 64.
//
// File names are DOS names: code page 437 and case-insensitive, each component finding the
// host's entry of that name in any case (pc/dos_names.h has the rule). Output, Append and Random
// write, and never open a file that the library's rule protects (pc/protected_file.h): one the
// program itself has open (the file a report is copying, a record-manager file in use), a
// record-manager file, or the journal, WAL or shared-memory side file of one, whatever name
// reaches it (another case, a link). Such a name is 70, as a file that may not be written is,
// and the file is left untouched. Input refuses (70) a file that the program has open on a
// descriptor that is not a channel's, since closing the channel would drop that descriptor's
// locks (the record manager's on its database). Any other existing file is replaced by Output,
// as DOS replaces it. KeepFromOutput adds a file the program is about to read.
//
// Text is written with line ends of CR LF and read up to CR LF or a lone LF, the last line also
// when it has no line end. Output to a file is buffered and written when the buffer fills and at
// the close; a write or a close that cannot put it on the disk is a run-time error there, and a
// close that cannot write what the channel holds leaves it open with it, so nothing is dropped
// silently. Output to the screen goes out at once, to the printer as printer.h says. A Random
// channel has a record buffer in conventional memory, for the record manager or for Get and Put
// of file records.
//
// Every failure is a numbered run-time error raised at the caller's statement: 52 a channel
// number outside 1-255 or not open, 54 an operation the channel's mode or device does not allow,
// 55 a channel already open, 53 a missing file, 76 a missing folder, 70 no permission, 75 a name
// that is a folder, 64 an empty or unusable name, 61 a full disk, 62 input past the end, 57 an
// I/O error, and the printer's numbers (see printer.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "vex/dos/printer.h"
#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::dos {

// The place of the caller's statement, which a run-time error names.
using Where = std::source_location;

// How a channel is opened: reading lines, writing a new file, adding to its end, or records through
// a record buffer.
enum class Mode { Input, Output, Append, Random };

// The program's numbered channels.
class VEX_API Channels {
  public:
    // Channels are numbered 1 to kMaxChannel.
    static constexpr int kMaxChannel = 255;
    static constexpr int kRecordLength = 128;  // a Random channel's record length by default

    // The channels of `machine` (the screen device writes to its display; record buffers live in
    // its memory).
    explicit Channels(pc::Machine& machine);
    ~Channels();  // closes what is still open, as well as it can
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

    // Opens `channel` on the device or file `name` (see above) in `mode`; a Random channel gets a
    // record buffer of `record_length` bytes. Errors as listed above, at the caller's statement.
    void Open(int channel, std::string_view name, Mode mode, int record_length = kRecordLength,
              Where where = Where::current());
    // Writes out what is buffered and closes; a channel that is not open is left alone.
    void Close(int channel, Where where = Where::current());
    // Closes every open channel; the first failure is raised after all were tried.
    void CloseAll(Where where = Where::current());
    // A channel that CloseAllAtEnd could not close.
    struct CloseFailure {
        // The channel, the name it was opened on, the error and a sentence saying so.
        int channel;
        std::string name;
        int number;  // the run-time error of the close
        std::string Describe() const;
    };
    // Closes every open channel at the end of the program, giving up on those that cannot be
    // closed; returns what could not be (nothing when all went well).
    std::vector<CloseFailure> CloseAllAtEnd();

    // Writes text followed by CR LF.
    void PrintLine(int channel, std::string_view text, Where where = Where::current());
    void Print(int channel, std::string_view text, Where where = Where::current());
    // The next line without its line end; 62 when the channel is at its end.
    std::string LineInput(int channel, Where where = Where::current());
    bool AtEnd(int channel, Where where = Where::current());

    // The record buffer of a Random channel in emulated conventional memory.
    pc::Address RecordBuffer(int channel, Where where = Where::current());
    int RecordLength(int channel, Where where = Where::current());
    // Record n (from 1) of a Random file into the buffer (blanks past the end of the file), or
    // the buffer into record n.
    void GetRecord(int channel, long record, Where where = Where::current());
    void PutRecord(int channel, long record, Where where = Where::current());

    // Whether `channel` is open.
    bool IsOpen(int channel) const;

    // A file that is about to be read, and that Output and Append must therefore refuse (70)
    // before the program has it open: the file a report will copy, while the report's
    // destination is still being chosen. Each KeepFromOutput is ended by one AllowOutput.
    void KeepFromOutput(std::string_view name);
    void AllowOutput(std::string_view name);

    // The printer behind "LPT1:" and "PRN": the system's, unless a test attaches its own,
    // which must outlive the channels open on it.
    void AttachPrinter(Printer& printer) { printer_ = &printer; }
    Printer& printer() { return *printer_; }

  private:
    struct Channel;
    Channel& Get(int channel, Where where);
    void Write(Channel& c, std::string_view bytes, Where where);
    void WriteScreen(Channel& c, std::string_view bytes);
    void Flush(Channel& c, Where where);
    bool Fill(Channel& c, Where where);
    void Release(int channel);
    bool KeptFromOutput(const std::string& path) const;
    bool LockedHere(const std::string& path) const;

    pc::Machine& machine_;
    SystemPrinter system_printer_;
    Printer* printer_ = &system_printer_;
    int printer_users_ = 0;  // channels open on the printer: one job for all of them
    std::array<std::unique_ptr<Channel>, kMaxChannel + 1> table_;  // used from entry 1
    std::vector<std::string> kept_from_output_;                    // as KeepFromOutput got them
};

}  // namespace vex::dos
