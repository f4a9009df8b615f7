// The three programs' command lines, run as a user runs them: what each writes where, its exit
// status, and that an option it does not take leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one run left behind. An exit status of -1 means the program did not end by itself, for
// example because a signal stopped it.
struct Outcome {
    int exit_status = -1;
    std::string out, err;
};

// Reads the whole file unchanged; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh folder for one run, removed with its contents when the test's scope ends.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string templ = (fs::temp_directory_path() / "vex-cmdline-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
        path = mkdtemp(templ.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    // Names only, in whatever order the directory gives them, so a comparison with more than one
    // entry would need sorting.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.push_back(e.path().filename());
        return names;
    }
};

// Runs `program` with `args` in `folder`, standard input from /dev/null, its output to files
// outside the folder.
Outcome RunProgram(const char* program, const std::vector<std::string>& args,
                   const fs::path& folder, const char* out_path = nullptr) {
    // The output files sit beside the folder, as in vex-cmdline-abc123.out, so that Entries shows
    // only what the program itself made. A given out_path replaces the first of them.
    const std::string out = out_path ? out_path : folder.string() + ".out";
    const std::string err = folder.string() + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int i = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves with _exit so that it does not flush stdio buffers copied from the test
        // process. 125, 126 and 127 tell a failed redirection, chdir and exec apart from the
        // statuses the tests expect.
        if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(125);
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // The folder has already been entered, so a relative program path would be looked up from
        // there.
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    // The output files are read only after the child has ended, when they are complete.
    waitpid(pid, &status, 0);
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_path ? "" : Slurp(out), Slurp(err)};
    // A path the caller gave, such as /dev/full, is not ours to remove, and its content is not
    // read either.
    if (!out_path) fs::remove(out);
    fs::remove(err);
    return r;
}

struct Program {
    const char* name;
    const char* path;
};
// The build supplies the paths as macros, so the tests run the programs it names.
const Program kPrograms[] = {
    {"vexdemo", VEXDEMO_PATH}, {"vexform", VEXFORM_PATH}, {"mkcust", MKCUST_PATH}};

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndDoNothingElse) {
    for (const Program& p : kPrograms) {
        for (const char* option : {"-h", "--help"}) {
            TempFolder folder;
            Outcome r = RunProgram(p.path, {option}, folder.path);
            SCOPED_TRACE(std::string(p.name) + " " + option);
            EXPECT_EQ(r.exit_status, 0);
            // rfind with position 0 can match only at the start, so a result of 0 means the output
            // begins with this text.
            EXPECT_EQ(r.out.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version"), std::string::npos);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(folder.Entries().empty());
        }
        for (const char* option : {"-V", "--version"}) {
            TempFolder folder;
            Outcome r = RunProgram(p.path, {option}, folder.path);
            SCOPED_TRACE(std::string(p.name) + " " + option);
            EXPECT_EQ(r.exit_status, 0);
            EXPECT_EQ(r.out, std::string(p.name) + " (vex) " + VEX_VERSION + "\n");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(folder.Entries().empty());
        }
    }
}

TEST(CommandLine, WhatAProgramDoesNotTakeIsAUsageErrorWithNoSideEffect) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* message;  // the start of the first line on standard error
    };
    // "--" ends the options, which makes "name" an operand. "--help=yes" fails because help takes
    // no value, and "-h --nope" shows that a bad option later on overrules the help asked for
    // before it. The empty folder name passes ReadCommandLine and is refused by mkcust's main,
    // with the same status.
    const Case cases[] = {
        {VEXDEMO_PATH, {"--bogus"}, "vexdemo: unknown option '--bogus'"},
        {VEXDEMO_PATH, {"-x"}, "vexdemo: unknown option '-x'"},
        {VEXDEMO_PATH, {"extra"}, "vexdemo: takes no operands"},
        {VEXFORM_PATH, {"--help=yes"}, "vexform: unknown option"},
        {VEXFORM_PATH, {"--", "name"}, "vexform: takes no operands"},
        {MKCUST_PATH, {"--bogus"}, "mkcust: unknown option '--bogus'"},
        {MKCUST_PATH, {"a", "b"}, "mkcust: too many operands"},
        {MKCUST_PATH, {""}, "mkcust: the folder name is empty"},
        {MKCUST_PATH, {"-h", "--nope"}, "mkcust: unknown option '--nope'"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        Outcome r = RunProgram(c.program, c.args, folder.path);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // The message's closing hint points to --help; the case with --help=yes would find it in
        // its first line anyway.
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        EXPECT_TRUE(folder.Entries().empty());
    }
}

// Each option only sets a flag, so the version is printed once however often it is asked for.
TEST(CommandLine, RepeatedOptionsAreTakenOnce) {
    TempFolder folder;
    Outcome r = RunProgram(MKCUST_PATH, {"-V", "--version", "-V"}, folder.path);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string("mkcust (vex) ") + VEX_VERSION + "\n");
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailure) {
    TempFolder folder;
    // On Linux, /dev/full can be opened but refuses writes with a no-space error, so the help text
    // fails when it is flushed and the exit status becomes 1.
    Outcome r = RunProgram(VEXFORM_PATH, {"--help"}, folder.path, "/dev/full");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("could not write"), std::string::npos) << r.err;
}

TEST(Mkcust, TakesTheFolderToCreateTheFileIn) {
    TempFolder folder;
    fs::create_directory(folder.path / "Shop Files");
    // The operand is relative and holds a space; it is passed straight to execv, so no shell
    // quoting is involved.
    Outcome made = RunProgram(MKCUST_PATH, {"Shop Files"}, folder.path);
    EXPECT_EQ(made.exit_status, 0) << made.err;
    EXPECT_TRUE(fs::exists(folder.path / "Shop Files" / "CUSTOMER.MAS"));
    EXPECT_EQ(made.err, "");

    // The second run finds the file there and must answer 4. Its message names the folder by its
    // full path although the operand was relative.
    Outcome again = RunProgram(MKCUST_PATH, {"--", "Shop Files"}, folder.path);
    EXPECT_EQ(again.exit_status, 4);
    EXPECT_NE(again.err.find("CUSTOMER.MAS is already in " + (folder.path / "Shop Files").string() +
                             "; nothing was changed."),
              std::string::npos)
        << again.err;
}

TEST(Mkcust, AFolderItCannotUseIsAnErrorAndMakesNothing) {
    TempFolder folder;
    std::ofstream(folder.path / "plain.txt") << "x";
    // One name is a file and the other does not exist; both fail the is_directory check in
    // EnterFolder, before anything is written to standard output or created.
    for (const char* dir : {"plain.txt", "missing"}) {
        Outcome r = RunProgram(MKCUST_PATH, {dir}, folder.path);
        SCOPED_TRACE(dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("mkcust: cannot create CUSTOMER.MAS in '") + dir, 0), 0u)
            << r.err;
        // The file put there by the test must be the only entry, so the missing folder was not
        // created either.
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"plain.txt"});
    }
}

}  // namespace
