// The record manager without the PostgreSQL client library: this program is built with its own
// copy of the libpq loader naming a library that does not exist (and, as every program, is not
// linked with libpq). The server storage then answers what it answers for a server that cannot
// be reached and says once on standard error which library is missing; the local storage works
// and the process maps no libpq.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr {
namespace {

using testing::CustomerSpec;
using testing::TempDir;
using testing::ToBytes;

std::string Maps() {
    std::ifstream in("/proc/self/maps");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(WithoutLibpq, TheServerStorageAnswersAsAServerThatCannotBeReachedAndSaysWhy) {
    TempDir dir;
    std::array<uint8_t, kPositionBlockSize> pos{};
    const testing::Bytes file = ToBytes(dir.File("CUSTOMER.DAT"));
    PgOptions options;
    options.server = "host=" + dir.File("nowhere") + " dbname=shop";
    ::testing::internal::CaptureStderr();
    {
        Engine e(std::make_unique<PgStorage>(options));
        EXPECT_EQ(e.Create(file, CustomerSpec(), -1), Status::kIoError);
        EXPECT_EQ(e.Open(pos, file, 0), Status::kIoError);
        EXPECT_EQ(e.Open(pos, file, 0), Status::kIoError);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("library " VEX_LIBPQ_NAME " cannot be loaded"), std::string::npos) << said;
    EXPECT_EQ(Count(said, "\n"), 1u) << said;
    EXPECT_EQ(said.find("nowhere"), std::string::npos) << said;  // the setting is not shown
    EXPECT_EQ(Count(Maps(), "/libpq.so"), 0u);
}

TEST(WithoutLibpq, TheLocalStorageNeedsNoneOfIt) {
    TempDir dir;
    std::array<uint8_t, kPositionBlockSize> pos{};
    const testing::Bytes file = ToBytes(dir.File("CUSTOMER.DAT"));
    Engine e(std::make_unique<SqliteStorage>());
    ASSERT_EQ(e.Create(file, CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, file, 0), Status::kOk);
    const std::string maps = Maps();
    for (const char* library : {"/libpq.so", "/libgnutls", "/libkrb5", "/libgssapi", "/libldap"})
        EXPECT_EQ(Count(maps, library), 0u) << library;
}

}  // namespace
}  // namespace vex::recmgr
