// The built mkcust, run as a user runs it: in a folder, with its output going to a file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Outcome {
    int exit_status;
    std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs mkcust in `folder` with stdout and stderr going to files (not a terminal) beside it, or
// stdout to `stdout_to` when given. `unprivileged`: when the tests run as the super-user, mkcust
// runs as the unprivileged uid and gid 65534 instead, so that folder permissions hold for it.
Outcome RunMkcust(const std::filesystem::path& folder, bool unprivileged = false,
                  const char* stdout_to = nullptr) {
    const auto out = folder.string() + ".out", err = folder.string() + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = stdout_to ? open(stdout_to, O_WRONLY)
                          : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
        if (chdir(folder.c_str()) != 0) _exit(126);
        // Opened before any change of user: the build may lie in a folder only root may enter.
        int program = open(MKCUST_PATH, O_RDONLY | O_CLOEXEC);
        if (program < 0) _exit(127);
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(124);
        char* const argv[] = {const_cast<char*>("mkcust"), nullptr};
        fexecve(program, argv, environ);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "mkcust-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(Mkcust, FirstRunCreatesTheFileTheSecondLeavesItAlone) {
    TempFolder folder;
    Outcome first = RunMkcust(folder.path);
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(first.out, "CUSTOMER.MAS file has been successfully created.\n");
    EXPECT_EQ(first.err, "");
    const auto file = folder.path / "CUSTOMER.MAS";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string made = Slurp(file);

    Outcome second = RunMkcust(folder.path);
    EXPECT_EQ(second.exit_status, 4);
    EXPECT_EQ(second.out, "CUSTOMER.MAS File already exist....operation aborted.\n");
    EXPECT_EQ(Slurp(file), made) << "the existing file is not touched";
}

TEST(Mkcust, AFolderItMayNotWriteEndsInTheStatusWindow) {
    TempFolder folder;
    // Everyone may enter and read the folder, nobody may write it.
    using std::filesystem::perms;
    std::filesystem::permissions(folder.path, perms::owner_read | perms::owner_exec |
                                                  perms::group_read | perms::group_exec |
                                                  perms::others_read | perms::others_exec);
    Outcome r = RunMkcust(folder.path, /*unprivileged=*/true);
    std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.out.find("BTrieve ERROR"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path / "CUSTOMER.MAS"));
}

TEST(Mkcust, OutputThatCannotBeWrittenIsAFailureOnStandardError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    Outcome r = RunMkcust(folder.path, /*unprivileged=*/false, "/dev/full");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("mkcust: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

}  // namespace
