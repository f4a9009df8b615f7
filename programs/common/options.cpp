/*
 * Reads a program's command line with getopt_long and settles everything that ends the program
 * early. ReadCommandLine first scans all options, noting help and version, and only then acts on
 * them or checks the operands. Its early ends go through UsageError or Written, which print
 * through Emit and return the exit status to pass on; an empty optional means the program should
 * run.
 */
#include "programs/common/options.h"

#include <getopt.h>

#include <cstdio>

namespace vex::programs {

namespace {

// Writes `text` to `stream` and flushes it; false when any of it could not be written.
bool Emit(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    // Output is buffered, so a full device may show up only at the flush; ferror also catches a
    // failure that fputs met earlier.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

int UsageError(const CommandLine& line, const std::string& what) {
    Emit(stderr, std::string(line.name) + ": " + what + "\nUsage: " + line.name + " " +
                     line.synopsis + "\nTry '" + line.name + " --help' for more information.\n");
    return kUsageError;
}

int Written(const CommandLine& line, const std::string& text) {
    if (Emit(stdout, text)) return 0;
    std::fprintf(stderr, "%s: could not write to standard output\n", line.name);
    return 1;
}

}  // namespace

const char* PackageVersion() {
    return VEX_VERSION;
}

std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLine& line,
                                   std::vector<std::string>& operands) {
    static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    bool help = false, version = false;
    opterr = 0;  // our own messages, in our own form
    // Scanning starts after the program's name, even if getopt has run before in this process.
    optind = 1;
    for (;;) {
        int index = 0;
        // The leading + stops the scan at the first operand, so in "DIR --help" the second word
        // counts as an operand too.
        const int c = getopt_long(argc, argv, "+hV", kOptions, &index);
        if (c == -1) break;
        switch (c) {
            case 'h':
                help = true;
                break;
            case 'V':
                version = true;
                break;
            default: {
                const std::string given = optind > 0 && optind <= argc && argv[optind - 1]
                                              ? argv[optind - 1]
                                              : std::string("?");
                // optopt alone does not prove a short option: glibc also sets it to 'h' for
                // --help=yes. The length check lets "-x" be named by its letter while a long
                // option is quoted whole.
                if (optopt != 0 && given.size() == 2)
                    return UsageError(
                        line, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
                return UsageError(line, "unknown option '" + given + "'");
            }
        }
    }
    // Acting only after the loop makes "-h --nope" a usage error rather than help. When both
    // options are given, help wins over version.
    if (help) {
        std::string text =
            std::string("Usage: ") + line.name + " " + line.synopsis + "\n" + line.summary + "\n";
        if (line.operands) text += std::string("\n") + line.operands + "\n";
        text +=
            "\nOptions:\n"
            "  -h, --help      show this help and end\n"
            "  -V, --version   show the version and end\n";
        text += std::string("\nThe manual page ") + line.name + "(1) says more.\n";
        return Written(line, text);
    }
    if (version) return Written(line, std::string(line.name) + " (vex) " + VEX_VERSION + "\n");
    // getopt_long has stepped over a "--", so it is not among the operands.
    operands.assign(argv + optind, argv + argc);
    if (operands.size() > line.max_operands) {
        // With max_operands 1 and operands a and b, index 1 names b, the first one too many.
        const std::string& extra = operands[line.max_operands];
        return UsageError(line, line.max_operands == 0
                                    ? "takes no operands (given '" + extra + "')"
                                    : "too many operands (the first extra one is '" + extra + "')");
    }
    return std::nullopt;
}

}  // namespace vex::programs
