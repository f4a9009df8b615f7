// SQLite opened at the first use. Programs are not linked with SQLite (this test neither): the
// local storage's first file loads it. Built a second time with its own copy of the loader
// naming a library that does not exist (VEX_SQLITE_NAME), where every local file answers an I/O
// error and standard error says once which library, and which Debian package, is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr {
namespace {

using testing::CustomerSpec;
using testing::TempDir;
using testing::ToBytes;

bool MapsSqlite() {
    std::ifstream in("/proc/self/maps");
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find("/libsqlite3.so") != std::string::npos;
}

#ifndef VEX_SQLITE_NAME

TEST(SqliteLoader, NothingOfSqliteIsMappedUntilALocalFileIsUsed) {
    EXPECT_FALSE(MapsSqlite());
    TempDir dir;
    std::array<uint8_t, kPositionBlockSize> pos{};
    const testing::Bytes file = ToBytes(dir.File("CUSTOMER.DAT"));
    Engine e(std::make_unique<SqliteStorage>());
    std::array<uint8_t, 5> version{};
    uint16_t length = version.size();
    EXPECT_EQ(e.Version(version, length), Status::kOk);  // what a program asks at its start
    EXPECT_FALSE(MapsSqlite());
    EXPECT_EQ(e.Open(pos, file, 0), Status::kFileNotFound);
    ASSERT_EQ(e.Create(file, CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, file, 0), Status::kOk);
    EXPECT_TRUE(MapsSqlite());
    EXPECT_EQ(e.Close(pos), Status::kOk);
}

#else

TEST(WithoutSqlite, EveryLocalFileAnswersAnIoErrorAndTheMessageNamesThePackage) {
    TempDir dir;
    std::array<uint8_t, kPositionBlockSize> pos{};
    const testing::Bytes file = ToBytes(dir.File("CUSTOMER.DAT"));
    ::testing::internal::CaptureStderr();
    {
        Engine e(std::make_unique<SqliteStorage>());
        EXPECT_EQ(e.Create(file, CustomerSpec(), -1), Status::kIoError);
        // A missing file is still "not there"; one that is there cannot be read.
        EXPECT_EQ(e.Open(pos, file, 0), Status::kFileNotFound);
        std::ofstream(dir.File("CUSTOMER.DAT")) << "a file";
        EXPECT_EQ(e.Open(pos, file, 0), Status::kIoError);
        EXPECT_EQ(e.Open(pos, file, 0), Status::kIoError);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("library " VEX_SQLITE_NAME " cannot be loaded"), std::string::npos) << said;
    EXPECT_NE(said.find("package libsqlite3-0"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(MapsSqlite());
}

#endif

}  // namespace
}  // namespace vex::recmgr
