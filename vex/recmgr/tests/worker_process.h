// A worker process for the record manager's tests: another program using the same file, or
// another workstation on the same server (recmgr/tests/worker.cpp), with a pipe to its
// standard input and one from its standard output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vex::recmgr::testing {

class WorkerProcess {
  public:
    // Starts the worker with `args`; each "NAME=value" of `settings` replaces that variable
    // of the test's own environment.
    explicit WorkerProcess(std::vector<std::string> args, std::vector<std::string> settings = {}) {
        // Close-on-exec, so that a worker started later holds no end of this one's pipes (its
        // input would never end); the ends given as standard input and output are dup2's,
        // which the worker keeps.
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), RECMGR_WORKER);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        auto replaced = [&settings](std::string_view entry) {
            for (const std::string& s : settings)
                if (entry.starts_with(s.substr(0, s.find('=') + 1))) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) settings.push_back(*e);
        std::vector<char*> env;
        for (std::string& s : settings)
            env.push_back(s.data());
        env.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, RECMGR_WORKER, &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    ~WorkerProcess() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0) Wait();
        if (from_) fclose(from_);
    }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // The next line the worker wrote, without its newline; empty at its end.
    std::string Line() {
        char buffer[64];
        if (!fgets(buffer, sizeof buffer, from_)) return "";
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    void Send(const std::string& line) {
        std::string text = line + "\n";
        EXPECT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        close(to_);
        to_ = -1;
    }
    void Kill() { kill(pid_, SIGKILL); }
    // The raw wait status.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
};

}  // namespace vex::recmgr::testing
