// Standard input and output in place of a file: "-" as the file a command reads or writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "programs/vexrec/failure.h"
#include "programs/vexrec/more_commands.h"
#include "programs/vexrec/progress.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/save_file.h"

namespace vex::vexrec {

namespace {

// The copy of standard input: an unnamed temporary file, made once.
int Spooled() {
    // Standard input can be read through only once, so later calls get the same descriptor. It is
    // set only after the whole copy succeeded.
    static int fd = -1;
    if (fd >= 0) return fd;
    std::FILE* copy = std::tmpfile();
    if (!copy)
        throw Failure(exit_code::kError, std::string("cannot keep standard input in a "
                                                     "temporary file: ") +
                                             std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, copy) != n)
            throw Failure(exit_code::kError, std::string("cannot keep standard input in a "
                                                         "temporary file: ") +
                                                 std::strerror(errno));
        // fread gives less than asked only at the end or on an error; ferror below tells which.
        if (n < buffer.size()) break;
    }
    if (std::ferror(stdin))
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input: ") + std::strerror(errno));
    // Readers go through the descriptor and would miss what is still in this stream's buffer.
    if (std::fflush(copy) != 0)
        throw Failure(exit_code::kError, std::string("cannot keep standard input in a "
                                                     "temporary file: ") +
                                             std::strerror(errno));
    fd = fileno(copy);  // the stream stays open for as long as the program runs
    return fd;
}

}  // namespace

// Each call gives a stream at the start of the copy, for the caller to close; that closes only the
// duplicate. Duplicated descriptors share one file position, so a caller must be done with one
// stream before asking for the next.
std::FILE* StandardInputCopy() {
    const int fd = Spooled();
    const int again = dup(fd);
    if (again < 0 || lseek(again, 0, SEEK_SET) != 0)
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input again: ") + std::strerror(errno));
    std::FILE* f = fdopen(again, "rb");
    // Until fdopen succeeds the descriptor belongs to no stream and has to be closed by hand.
    if (!f) {
        close(again);
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input again: ") + std::strerror(errno));
    }
    return f;
}

// Begins with a full stop because it is meant to follow a message that has none. Empty for a file
// on a server and for any status but an I/O error.
std::string DamageHint(const std::string& name, recmgr::Status status) {
    if (status != recmgr::Status::kIoError || ParseLocation(name).server) return {};
    return ". If the file is damaged, vexrec recover " + name +
           " NEW puts the records that can still be read into a new file";
}

// Only 1 takes the bare word: "1 record", but "0 records". The plural is a plain "s", so `word`
// must form it that way.
std::string Counted(uint64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A number field becomes a JSON number only when its text is one by JSON's rules, and stays a
// string otherwise, so nothing is lost: "-12.5" and "0.5" are numbers, while "007", "+5", ".5",
// "1." and "1e5" stay text. An empty number is null.
nlohmann::ordered_json TypedValue(const Field& field, const std::string& text) {
    if (field.type != Field::Type::kNumber) return text;
    if (text.empty()) return nullptr;
    size_t at = text[0] == '-' ? 1 : 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    // No digit at all, or a leading zero with more digits behind it: for "007" the scan ends at 3,
    // past the one digit a zero may have.
    if (at == digits || (text[digits] == '0' && at > digits + 1)) return text;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == fraction) return text;
    }
    if (at != text.size()) return text;
    try {
        // Still throws for a number too large for a double, such as one of 400 digits, which then
        // stays text.
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return text;
    }
}

std::string InputName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

// "-" may be read again by a later call, as each starts at the beginning of the kept copy.
std::string ReadText(const std::string& path, const std::string& what) {
    std::stringstream text;
    if (path == "-") {
        std::FILE* in = StandardInputCopy();
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.write(buffer, static_cast<std::streamsize>(n));
        std::fclose(in);
        return text.str();
    }
    std::ifstream in(path);
    if (!in) throw Failure(exit_code::kError, path + ": cannot read " + what);
    // An empty file sets the fail bit of `text` here, but str() still gives the empty string.
    text << in.rdbuf();
    return text.str();
}

int SaveToStandardOutput(const Options& o) {
    if (isatty(STDOUT_FILENO))
        throw Failure(exit_code::kUsage,
                      "a save file is not for the terminal: send standard output to a file or "
                      "a pipe (vexrec save FILE - > OUT)");
    StopOnSignals();
    RecordFile f(ParseLocation(o.operands[0]));
    f.Expect(f.Open(true), "opening it");
    Description d;
    f.Expect(f.Stat(d), "reading its description");
    // Keys count from 0: a file with 3 keys takes 0 to 2.
    if (o.key < 0 || o.key >= static_cast<int>(d.spec.keys.size()))
        throw Failure(exit_code::kUsage, f.name() + " has no key " + std::to_string(o.key));
    // Static because stdout goes on using it until the program exits, after this function has
    // returned.
    static std::vector<char> buffer(1 << 20);
    std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size());
    SaveWriter writer(stdout, "standard output", d.spec);
    Progress progress("saved", d.records);
    bool stopped = false;
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           if (StopRequested()) {
                               // Set only when a signal really cut the reading short; one that
                               // comes after the last record leaves the save file to be finished
                               // whole.
                               stopped = true;
                               return false;
                           }
                           writer.Add(record);
                           progress.Step(writer.count());
                           return !std::ferror(stdout);
                       }),
             "reading its records");
    // What was written so far is cut short, and a reader refuses it so.
    if (stopped)
        throw Failure(128 + StopRequested(),
                      "stopped by a signal; what went to standard output is not a whole save file");
    writer.Finish();
    return exit_code::kDone;
}

}  // namespace vex::vexrec
