/*
 * Opens input files and makes standard input readable more than once. For "-", OpenInput and
 * ReadText both take a stream from StandardInputCopy, which duplicates the descriptor Spooled
 * filled and rewinds it. Duplicated descriptors share one file offset, so a stream must be
 * finished with before the next one is asked for.
 */
#include "programs/vexrec/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "programs/vexrec/failure.h"

namespace vex::vexrec {

namespace {

// The copy of standard input: an unnamed temporary file, made once.
int Spooled() {
    // Set only after the copy is complete, so a failure on the way never leaves a partial copy to
    // be taken for the whole.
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
        // A short read means the end or an error; the ferror test after the loop tells them apart.
        if (n < buffer.size()) break;
    }
    if (std::ferror(stdin))
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input: ") + std::strerror(errno));
    // Later readers use the descriptor and not this stream, so bytes still in its buffer would be
    // missing for them.
    if (std::fflush(copy) != 0)
        throw Failure(exit_code::kError, std::string("cannot keep standard input in a "
                                                     "temporary file: ") +
                                             std::strerror(errno));
    fd = fileno(copy);  // the stream stays open for as long as the program runs
    return fd;
}

}  // namespace

std::FILE* StandardInputCopy() {
    const int fd = Spooled();
    // The caller closes the stream it gets; closing a duplicate leaves the descriptor kept by
    // Spooled open for the next call.
    const int again = dup(fd);
    if (again < 0 || lseek(again, 0, SEEK_SET) != 0)
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input again: ") + std::strerror(errno));
    std::FILE* f = fdopen(again, "rb");
    if (!f) {
        // No stream took the descriptor over, so it has to be closed here.
        close(again);
        throw Failure(exit_code::kError,
                      std::string("cannot read standard input again: ") + std::strerror(errno));
    }
    return f;
}

std::string InputName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

File OpenInput(const std::string& path) {
    if (path == "-") return File(StandardInputCopy());
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) throw Failure(exit_code::kError, path + ": cannot open: " + std::strerror(errno));
    struct stat st {};
    // On Linux fopen can open a folder for reading and only the reads fail, so the type is checked
    // on the open file.
    if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure(exit_code::kError, path + ": is a folder");
    return f;
}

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
    text << in.rdbuf();
    return text.str();
}

}  // namespace vex::vexrec
