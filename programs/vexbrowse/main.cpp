// vexbrowse: a screen for any record-manager file, its records in the order of a key, found by
// a key value, changed, added and deleted in a form of a layout's fields. It is a program of the
// library like the demonstration: it reaches the record manager through interrupt 7Bh, with the
// status window after every call. (vexrec, the maintenance tool, has no screens and calls the
// engine directly; main names the engine only to check the layout before the screen opens.)
#include <getopt.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "programs/common/advice.h"
#include "programs/common/options.h"
#include "programs/vexbrowse/browse_screen.h"
#include "programs/vexbrowse/columns.h"
#include "programs/vexbrowse/file_shape.h"
#include "programs/vexbrowse/library.h"
#include "programs/vexbrowse/record_calls.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/dos/exit_notes.h"
#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/pc/dos_names.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/status.h"
#include "vex/terminal/run.h"

namespace {

using namespace vex::vexbrowse;

constexpr int kError = 1, kUsage = 2, kRecordManager = 3;

constexpr const char* kHelp =
    "Usage: vexbrowse FILE --layout L [--key N] [--fields A,B,...]\n"
    "A screen for a record-manager file: its records in the order of a key, one a row, the\n"
    "layout's fields in columns; Enter changes the current record in a form of the fields,\n"
    "Ins adds one, Del deletes it (after Y), F2 finds a key value, F3 takes the next key.\n"
    "\n"
    "  -l, --layout L   the fields: 'customer' (the customer file's) or a layout file, one\n"
    "                   field a line: name position length text|upper|number|hex\n"
    "  -k, --key N      the key whose order the list starts in (0)\n"
    "  -f, --fields A,B the fields the list shows, in this order (all that fit)\n"
    "  -h, --help       show this help and end\n"
    "  -V, --version    show the version and end\n"
    "\n"
    "FILE is a record-manager file here or at a path; with RECMGR_SERVER set, a file on that\n"
    "PostgreSQL server (also written server:NAME, as vexrec names it).\n"
    "Exit status: 0 after EXIT? Y, 1 an error (said on standard error), 2 a usage error or no\n"
    "terminal, 3 the record manager's status window.\n"
    "The manual page vexbrowse(1) says more.\n";

int Usage(const std::string& what) {
    std::fprintf(stderr, "vexbrowse: %s\nTry 'vexbrowse --help' for more information.\n",
                 what.c_str());
    return kUsage;
}

// Flushed here rather than at the program's end, so that a full disk or a closed pipe still shows
// in the exit status.
int Written(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vexbrowse: could not write to standard output\n");
        return kError;
    }
    return 0;
}

int Fail(const std::string& what, int status = kError) {
    std::fprintf(stderr, "vexbrowse: %s\n", what.c_str());
    return status;
}

std::string Meaning(int status) {
    return vex::recmgr::StatusMeaning(static_cast<uint16_t>(status));
}

}  // namespace

// Works in two stages. Whatever can be refused beforehand is checked first and answered with a
// line on standard error and a returned status. Then RunOnTerminal takes the screen, and the file
// is opened and examined a second time through the library's calls; from there an early end is a
// thrown ProgramEnd, with an exit note where there is something to explain.
int main(int argc, char** argv) {
    static const option kOptions[] = {
        {"layout", required_argument, nullptr, 'l'}, {"key", required_argument, nullptr, 'k'},
        {"fields", required_argument, nullptr, 'f'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0}};
    std::string layout_name, fields;
    int first_key = 0;
    // Keeps getopt_long from printing messages of its own; the default case below words them.
    opterr = 0;
    for (;;) {
        // Options act in the order given: -h ends the program at once, so a bad --key after it is
        // not noticed, while one before it is a usage error.
        const int c = getopt_long(argc, argv, "l:k:f:hV", kOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                return Written(kHelp);
            case 'V':
                return Written(std::string("vexbrowse (vex) ") + vex::programs::PackageVersion() +
                               "\n");
            case 'l':
                layout_name = optarg;
                break;
            case 'f':
                fields = optarg;
                break;
            case 'k': {
                char* end = nullptr;
                // An empty value fails on *optarg and "3x" on *end. A number too large for long
                // comes back as LONG_MAX and fails the upper limit. Whether the file has that key
                // is tested once its shape is known.
                const long key = std::strtol(optarg, &end, 10);
                if (!*optarg || *end || key < 0 || key > 118)
                    return Usage(std::string("--key takes a key number, not '") + optarg + "'");
                first_key = static_cast<int>(key);
                break;
            }
            // getopt_long leaves optopt at 0 for a long option it does not know, and sets it for
            // an unknown letter or an option whose value is missing; the message follows that
            // difference.
            default:
                return Usage(optopt ? std::string("option '") + argv[optind - 1] +
                                          "' needs a value or is unknown"
                                    : std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // By default getopt_long moves other arguments behind the options, so argv[optind] is FILE
    // even when options follow it on the command line.
    if (optind >= argc) return Usage("a FILE is missing");
    if (argc - optind > 1)
        return Usage(std::string("one FILE only, not also '") + argv[optind + 1] + "'");
    if (layout_name.empty()) return Usage("--layout is missing");
    std::string file = argv[optind];
    // vexrec's way of naming a file on the server is taken too; where the files are is the
    // record manager's choice, by RECMGR_SERVER.
    if (file.rfind("server:", 0) == 0) {
        const char* server = std::getenv(vex::recmgr::kServerVariable);
        if (!server || !*server)
            return Usage("'" + file + "' is on a server, and RECMGR_SERVER names none");
        // Seven characters are the length of "server:", so "server:ORDERS" becomes "ORDERS". A
        // bare "server:" leaves an empty name, which the test below refuses.
        file.erase(0, 7);
    }
    // The limits apply to the code page 437 form, where an accented letter that takes two bytes in
    // UTF-8 counts as one. A name with a character outside that code page has no such form and is
    // refused. A blank cannot be allowed inside the name, because the name is handed to Open with
    // a blank behind it.
    const std::optional<std::string> dos_name = vex::pc::Utf8ToCp437(file);
    if (file.empty() || !dos_name || dos_name->find_first_of(" \t", 0) != std::string::npos ||
        dos_name->find('\0') != std::string::npos || dos_name->size() > 250)
        return Usage("'" + file +
                     "' cannot be a record-manager file name (no blanks, at most 250 characters)");

    // The columns point into layout.fields, so the layout must not be loaded again or changed once
    // they are chosen. Both are declared out here because the screen's function uses them by
    // reference.
    vex::vexrec::FieldLayout layout;
    std::vector<Column> columns;
    // The two kinds of exception separate the exit statuses: a Failure while loading the layout
    // ends with 1, a bad name in --fields is a usage error and ends with 2.
    try {
        layout = vex::vexrec::LoadLayout(layout_name);
        columns = ChooseColumns(layout, fields);
    } catch (const vex::vexrec::Failure& f) {
        return Fail(f.what());
    } catch (const std::invalid_argument& e) {
        return Usage(e.what());
    }

    // The layout checked against the file before the screen opens, with an engine of its own.
    {
        // Lives only in this block, so it is gone before the screen's own record manager is made.
        vex::recmgr::RecordManager checker;
        vex::recmgr::Engine& engine = checker.engine();
        // The same block goes to Open, Stat and Close and ties the three calls to one open file.
        std::array<uint8_t, vex::recmgr::kPositionBlockSize> position{};
        std::vector<uint8_t> name(dos_name->begin(), dos_name->end());
        name.push_back(' ');
        const vex::recmgr::Status opened = engine.Open(position, name, -2);
        const int status = static_cast<int>(opened);
        if (opened == vex::recmgr::Status::kOk) {
            // Room for the 16-byte header and 24 key segments of 16 bytes, 400 bytes in all.
            std::vector<uint8_t> stat(16 + 16 * 24);
            uint16_t length = static_cast<uint16_t>(stat.size());
            const vex::recmgr::Status s = engine.Stat(position, stat, length);
            // Closed before the status is looked at, so none of the returns below leaves the file
            // open.
            engine.Close(position);
            if (s != vex::recmgr::Status::kOk)
                return Fail(file + ": Stat answered " + std::to_string(static_cast<int>(s)) + " (" +
                                Meaning(static_cast<int>(s)) + ")",
                            kRecordManager);
            // Only the first `length` bytes are passed on; ReadShape takes the string's size as
            // the end of the description.
            const std::optional<FileShape> shape =
                ReadShape(std::string(stat.begin(), stat.begin() + length));
            if (!shape)
                return Fail(file + ": the record manager's description of it is not readable");
            // Keys count from 0: a file with 3 keys takes 0 to 2.
            if (first_key >= static_cast<int>(shape->keys.size()))
                return Usage(file + " has " + std::to_string(shape->keys.size()) +
                             " key(s), no key " + std::to_string(first_key));
            if (std::string misfit = LayoutMisfit(layout, layout_name, *shape); !misfit.empty())
                return Fail(misfit);
        } else if (!InUse(status)) {
            // A file in use does not end the program here, but it also skips the shape, key and
            // layout checks above. That is why they are made again after the Open on the screen.
            return Fail("cannot open " + file + " " + vex::recmgr::StorageLocation() + ": status " +
                            std::to_string(status) + " (" + Meaning(status) + ")",
                        kRecordManager);
        }
        // In use: the screen says so and tries again.
    }

    return vex::terminal::RunOnTerminal("vexbrowse", [&](vex::pc::Machine& machine) {
        vex::dos::DosServices dos(machine);
        vex::recmgr::RecordManager record_manager;  // resident before the first call
        record_manager.Install(machine);
        // Each of these objects is built on earlier ones, so the order of the declarations
        // matters; they are destroyed in reverse.
        Library lib(machine);
        vex::btrieve::Btrieve btrieve(machine);
        vex::btrieve::BtrieveStatus status_window(lib.console, btrieve);
        RecordCalls calls(machine, btrieve, status_window);
        // Reads the storage's problem at the time of the call, not now. It holds references to
        // this function's record manager and to main's `file`, so it must not be called after they
        // are gone. An empty RECMGR_SERVER counts as unset, as it does for a "server:" name.
        calls.advice = [&](int, int status) {
            const char* server = std::getenv(vex::recmgr::kServerVariable);
            return vex::programs::UseAdvice({.file = file,
                                             .where = vex::recmgr::StorageLocation(),
                                             .server = server && *server,
                                             .problem = record_manager.engine().storage().Problem(),
                                             .status = status,
                                             .meaning = Meaning(status)},
                                            "vexbrowse");
        };
        lib.console.SetColor(2, 0);
        lib.console.ClearScreen();
        lib.console.SetCursorVisible(false);
        // Leaves the loop only with the file open, or by a throw: any status but 0 and "in use"
        // ends the program, and a held file is tried again after each key except Esc.
        for (;;) {
            const int16_t s = calls.Open(*dos_name);
            if (s == 0) break;
            if (!InUse(s)) {
                // The message goes into the exit note and the thrown ProgramEnd carries just the
                // status, with an empty text.
                vex::dos::LeaveExitNote("vexbrowse: cannot open " + file + ": status " +
                                        std::to_string(s) + " (" + Meaning(s) + ")");
                throw vex::dos::ProgramEnd{kRecordManager, ""};
            }
            lib.console.Locate(12, 20);
            // With the name cut to 30 characters the line is at most 22 + 30 + 1 = 53 cells, so
            // from column 20 it ends by column 72.
            lib.console.PrintText("Another program holds " + dos_name->substr(0, 30) + ".");
            lib.console.Locate(13, 20);
            lib.console.PrintText("A key tries again, Esc ends.");
            if (lib.prompts.WaitKey() == "\x1b") throw vex::dos::ProgramEnd{kError, ""};
        }
        // Read afresh rather than kept from the first check, which may have found the file in use;
        // it was also closed in between and could have been replaced.
        std::string description;
        calls.Stat(description);
        const std::optional<FileShape> shape = ReadShape(description);
        std::string misfit = shape ? LayoutMisfit(layout, layout_name, *shape)
                                   : file + ": the record manager's description is not readable";
        // misfit.empty() has to be tested first: without a shape misfit already holds a text, and
        // `shape` is not dereferenced.
        if (misfit.empty() && first_key >= static_cast<int>(shape->keys.size()))
            misfit = file + " has no key " + std::to_string(first_key);
        if (!misfit.empty()) {
            // Closed by hand because the throw below skips the rest of the function.
            calls.Close();
            vex::dos::LeaveExitNote("vexbrowse: " + misfit);
            throw vex::dos::ProgramEnd{kError, ""};
        }
        // Done before the screen exists, so the calls know the length before any record is read.
        // The screen keeps references to lib, calls, the shape and the layout, which must all
        // outlive it; the columns and the name are its own copies.
        calls.set_record_length(shape->record_length);
        // The names on the screen are code page 437, as the record manager takes them.
        BrowseScreen screen(lib, calls, *shape, layout, columns, *dos_name);
        // Must come before Run, which opens the list at its first record. The number has been
        // checked against the file's keys above.
        screen.list().set_key(first_key);
        // Does not return: the user's leaving ends the program from inside, so nothing placed
        // after this call would run.
        screen.Run();
    });
}
