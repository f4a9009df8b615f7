// A fresh folder for a test, made the current directory while the test runs and removed after.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vex::dos::testing {

// The current directory belongs to the whole process, so relative file names opened by a test land
// in this folder while the object lives.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp writes the unique name over the X's in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vex-dos-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        // The way back comes first, so the folder is no longer the current directory when it is
        // removed.
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        // Gives the owner back rights a test may have taken from the folder, without which
        // remove_all could not empty it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

    static void Write(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path path_, previous_;
};

}  // namespace vex::dos::testing
