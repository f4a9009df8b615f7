// vexrec: the record manager's maintenance tool. It looks into a record-manager file, saves its
// records to a portable file and loads them back, makes empty copies, moves a file between the
// local storage and the server, decodes records into fields, and checks a file, all through the
// record manager's own operations.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "programs/common/options.h"
#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/shown.h"
#include "programs/vexrec/targets.h"

namespace {

using namespace vex::vexrec;

// Written by hand beside kCommands, kMoreCommands and kOptions, so a new command or option has to
// be added here as well as there.
constexpr const char* kUsage =
    "Usage: vexrec COMMAND [OPTION]... ARGUMENT...\n"
    "The record manager's maintenance tool.\n"
    "\n"
    "  stat FILE [--json]              the file's description, counts and keys\n"
    "  save FILE OUT [--key N]         all records, in the order of key N (0), to a save file\n"
    "  load FILE IN [--append]         a save file's records into FILE (made when missing)\n"
    "  load FILE IN --layout L --csv [--append]\n"
    "                                  CSV rows (fields of layout L) into FILE\n"
    "  create FILE --like OTHER        an empty file with OTHER's description\n"
    "  create FILE --from DESC         an empty file with a description (stat --json's form)\n"
    "  copy FROM TO [--replace]        a file to another place or storage, verified; with\n"
    "                                  --replace, in place of the file TO in one change\n"
    "  dump FILE --layout L [--format csv|jsonl|table] [--key N]\n"
    "                                  records decoded into fields (L: customer, or a file)\n"
    "  check FILE                      the storage's check and the record manager's\n"
    "  recover DAMAGED NEW [--like OTHER | --from DESC]\n"
    "                                  the records still readable from a damaged file\n"
    "  remove FILE                     the file taken away (refused while a program has it)\n"
    "  get FILE --key N VALUE [--layout L [--format csv|jsonl|table]]\n"
    "                                  the record whose key N is VALUE\n"
    "  update FILE --key N VALUE --layout L FIELD=TEXT...\n"
    "                                  that record with fields changed\n"
    "  delete FILE --key N VALUE [--layout L]\n"
    "                                  that record deleted\n"
    "\n"
    "FILE is a local record-manager file, or server:NAME for NAME on the PostgreSQL server that\n"
    "RECMGR_SERVER names. A load or copy is one change: all of it, or nothing. A load into a\n"
    "file that holds records takes --append. Nothing is written over a file in use here, a\n"
    "record-manager file (save) or the journal, log or shared-memory file of one.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help and end\n"
    "  -V, --version   show the version and end\n"
    "\n"
    "Exit status: 0 done, 1 an error (said on standard error), 2 a usage error, 3 the record\n"
    "manager answered an error status (its number and meaning on standard error).\n"
    "The manual page vexrec(1) says more.\n";

// Returns the status for main to return, and does not throw, because it is used before main's try
// block. `what` can hold words from the command line, so it goes through Shown.
int Usage(const std::string& what) {
    std::fprintf(stderr, "vexrec: %s\nTry 'vexrec --help' for more information.\n",
                 Shown(what).c_str());
    return exit_code::kUsage;
}

// Standard output is buffered, so a full disk may show only at the flush; ferror also catches a
// write that failed earlier. Like Usage it returns a status, being called outside the try block.
int Written(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vexrec: could not write to standard output\n");
        return exit_code::kError;
    }
    return exit_code::kDone;
}

using Command = int (*)(const Options&);

// One row of the command tables: main finds it by `name`, holds each long option against
// `options`, then calls `run` with the parsed Options.
struct Known {
    const char* name;
    Command run;
    const char* options;  // the long options it takes, as "|json|key|"
};

// The bars at both ends of each list are needed, since main searches for a name with its bars;
// "||" therefore matches no option.
const Known kCommands[] = {
    {"stat", StatCommand, "|json|"},
    {"save", SaveCommand, "|key|"},
    {"load", LoadCommand, "|layout|csv|append|"},
    {"create", CreateCommand, "|like|from|"},
    {"copy", CopyCommand, "|replace|"},
    {"dump", DumpCommand, "|layout|format|key|"},
    {"check", CheckCommand, "||"},
};

// For the day something goes wrong, and for single records.
const Known kMoreCommands[] = {
    {"recover", RecoverCommand, "|like|from|"}, {"remove", RemoveCommand, "||"},
    {"get", GetCommand, "|key|layout|format|"}, {"update", UpdateCommand, "|key|layout|"},
    {"delete", DeleteCommand, "|key|layout|"},
};

}  // namespace

int main(int argc, char** argv) {
    // The command has to be the first argument: 'vexrec --json stat FILE' is answered with unknown
    // command '--json'.
    if (argc < 2) return Usage("a command is missing");
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") return Written(kUsage);
    if (first == "-V" || first == "--version")
        return Written(std::string("vexrec (vex) ") + vex::programs::PackageVersion() + "\n");
    // Both tables are always searched and a later match would win, so a name must stand in only
    // one of them.
    const Known* command = nullptr;
    for (const Known& k : kCommands)
        if (first == k.name) command = &k;
    for (const Known& k : kMoreCommands)
        if (first == k.name) command = &k;
    if (!command) return Usage("unknown command '" + std::string(first) + "'");

    static const option kOptions[] = {{"json", no_argument, nullptr, 'j'},
                                      {"csv", no_argument, nullptr, 'c'},
                                      {"append", no_argument, nullptr, 'a'},
                                      {"key", required_argument, nullptr, 'k'},
                                      {"layout", required_argument, nullptr, 'l'},
                                      {"format", required_argument, nullptr, 'f'},
                                      {"like", required_argument, nullptr, 'L'},
                                      {"from", required_argument, nullptr, 'F'},
                                      {"replace", no_argument, nullptr, 'R'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    Options o;
    // Silences getopt's own messages; Usage words them instead.
    opterr = 0;
    // Parsing starts after the command word, argv[1]; with the usual 1 that word would end up
    // among the operands.
    optind = 2;
    for (;;) {
        int index = -1;
        // Only -h has a short form here. GNU getopt moves operands behind the options, so options
        // may stand before, between or after them; an operand such as -5 needs a '--' before it.
        const int c = getopt_long(argc, argv, "h", kOptions, &index);
        if (c == -1) break;
        // Has to come before the use of `index`: the short -h leaves it at -1, which is no place
        // in kOptions.
        if (c == 'h') return Written(kUsage);
        // With GNU getopt, optopt is 0 for an unknown long option, but set for an unknown letter
        // or a long option without its value. optind has moved past the word at fault, so that is
        // argv[optind - 1].
        if (c == '?' || c == ':')
            return Usage(optopt ? std::string("option '") + argv[optind - 1] +
                                      "' needs a value or is unknown"
                                : std::string("unknown option '") + argv[optind - 1] + "'");
        // Taken from the table and not from argv, so an abbreviation getopt accepts, such as
        // --app, is checked under its full name, append.
        const std::string name = kOptions[index].name;
        // The bars make the search match whole names: "|key|" is found in dump's list
        // "|layout|format|key|", while a mere part of a name would not be.
        if (std::strstr(command->options, ("|" + name + "|").c_str()) == nullptr)
            return Usage(std::string(command->name) + " does not take --" + name);
        // The letters are the last members of kOptions, not short options, and their case matters:
        // 'l' is layout but 'L' like, 'f' is format but 'F' from. An option given twice keeps its
        // later value.
        switch (c) {
            case 'j':
                o.json = true;
                break;
            case 'c':
                o.csv = true;
                break;
            case 'a':
                o.append = true;
                break;
            case 'k': {
                char* end = nullptr;
                const long key = std::strtol(optarg, &end, 10);
                // An empty text is tested by itself, because strtol then stops at the terminator
                // and *end is 0 as for a good number. "12x" stops at x, and a number too large for
                // long comes back as LONG_MAX, above 118. Whether the file has the key is checked
                // later.
                if (!*optarg || *end || key < 0 || key > 118)
                    return Usage(std::string("--key takes a key number, not '") + optarg + "'");
                o.key = static_cast<int>(key);
                break;
            }
            case 'l':
                o.layout = optarg;
                break;
            case 'f':
                o.format = optarg;
                break;
            case 'L':
                o.like = optarg;
                break;
            case 'F':
                o.from = optarg;
                break;
            case 'R':
                o.replace = true;
                break;
        }
    }
    // Once getopt is done, optind is the first operand. How many there must be is left to each
    // command.
    o.operands.assign(argv + optind, argv + argc);
    try {
        // Inside the try, so that a Failure from this check is reported like one from the command
        // itself.
        ExpectStandardOutputTarget();
        return command->run(o);
    } catch (const Failure& f) {
        // Output already buffered goes out first, so that it stands before the error when both go
        // to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "vexrec: %s\n", Shown(f.what()).c_str());
        // The Failure carries the exit status, 128 plus the signal's number for a stopped command
        // among them.
        return f.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexrec: %s\n", Shown(e.what()).c_str());
        return exit_code::kError;
    }
}
