#include "vex/btrieve/record_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "vex/dos/int21.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/tests/storages.h"

namespace vex::btrieve {
namespace {

namespace fs = std::filesystem;

// A folder that is not the current one, with a name beyond ASCII, removed after the test.
struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "vex-own-file-XXXXXX").string();
        path = fs::path(mkdtemp(pattern.data())) / "Büro";
        fs::create_directory(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path.parent_path(), ignored);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
    fs::path path;
};

using recmgr::testing::Backend;

// On local files, and on a server when there is one for the tests (on the server a path is the
// file's name there; the folder's random part keeps the names of two runs apart).
struct RecordFileTest : ::testing::TestWithParam<Backend> {
    Folder folder;
    pc::TestMachine m;
    dos::DosServices dos{m};
    std::unique_ptr<recmgr::RecordManager> record_manager;
    Btrieve btrieve{m};
    RecordFile file{m, btrieve};

    void SetUp() override {
        if (GetParam() == Backend::kPgsql && recmgr::testing::TestServer().empty())
            GTEST_SKIP() << recmgr::testing::kNoServer;
        record_manager = std::make_unique<recmgr::RecordManager>(
            recmgr::testing::MakeTestStorage(GetParam(), std::chrono::milliseconds(0)));
        record_manager->Install(m);
    }
    void TearDown() override {
        if (record_manager) record_manager->Uninstall();
    }
    bool Local() const { return GetParam() == Backend::kSqlite; }
};

// 40-byte records: key 0 the name (20 bytes) and first name (10), one key of two segments that
// may change; key 1 a 4-byte binary number that may repeat.
FileLayout Contacts() {
    FileLayout layout;
    layout.record_length = 40;
    layout.page_size = 2048;
    layout.keys = {
        {{{.position = 1, .length = 20, .flags = key_flag::kModifiable},
          {.position = 21, .length = 10, .flags = key_flag::kModifiable}}},
        {{{.position = 31, .length = 4, .flags = key_flag::kDuplicates | key_flag::kBinary}}},
    };
    return layout;
}

std::string Record(std::string name, std::string first, char number) {
    name.resize(20, ' ');
    first.resize(10, ' ');
    return name + first + std::string(1, number) + std::string(9, '\0');
}

TEST_P(RecordFileTest, AFileMadeFromADescriptionAnswersStatWithIt) {
    const std::string path = folder / "CONTACTS.DAT";
    ASSERT_EQ(file.Create(path, Contacts()), 0);
    if (Local()) {
        EXPECT_TRUE(fs::exists(path));
    }
    ASSERT_EQ(file.Open(path), 0);
    FileLayout read;
    uint32_t records = 99;
    ASSERT_EQ(file.Stat(read, records), 0);
    EXPECT_EQ(read, Contacts());
    EXPECT_EQ(records, 0u);

    ASSERT_EQ(file.Insert(Record("Smith", "Ann", 7)), 0);
    ASSERT_EQ(file.Insert(Record("Jones", "Bob", 7)), 0);
    EXPECT_EQ(file.Insert(Record("Smith", "Ann", 8)), 5);  // key 0 allows no duplicates
    ASSERT_EQ(file.Stat(read, records), 0);
    EXPECT_EQ(records, 2u);

    std::string record;
    ASSERT_EQ(file.GetEqual(Record("Smith", "Ann", 0).substr(0, 30), record), 0);
    EXPECT_EQ(record, Record("Smith", "Ann", 7));
    ASSERT_EQ(file.GetFirst(record), 0);
    EXPECT_EQ(record.substr(0, 5), "Jones");
    ASSERT_EQ(file.GetNext(record), 0);
    EXPECT_EQ(record.substr(0, 5), "Smith");
    EXPECT_EQ(file.GetNext(record), 9);
    EXPECT_EQ(file.FileStatus, 9);
    EXPECT_EQ(file.Close(), 0);

    // Made again: refused, unless replaced, which empties it.
    EXPECT_EQ(file.Create(path, Contacts()), 59);
    ASSERT_EQ(file.Create(path, Contacts(), true), 0);
    ASSERT_EQ(file.Open(path, open_mode::kReadOnly), 0);
    ASSERT_EQ(file.Stat(read, records), 0);
    EXPECT_EQ(records, 0u);
    EXPECT_EQ(file.Insert(Record("Smith", "Ann", 7)), 46);  // read-only: access denied
    EXPECT_EQ(file.Close(), 0);
}

TEST_P(RecordFileTest, TheRecordManagersRulesJudgeTheDescription) {
    struct Case {
        const char* what;
        int status;
        void (*spoil)(FileLayout&);
    } cases[] = {
        {"page size 1000", 24, [](FileLayout& l) { l.page_size = 1000; }},
        {"record length 2", 28, [](FileLayout& l) { l.record_length = 2; }},
        {"no key", 26, [](FileLayout& l) { l.keys.clear(); }},
        {"key past the record", 27, [](FileLayout& l) { l.keys[1].segments[0].position = 38; }},
        {"key length 0", 29, [](FileLayout& l) { l.keys[1].segments[0].length = 0; }},
        {"descending", 45,
         [](FileLayout& l) { l.keys[1].segments[0].flags |= key_flag::kDescending; }},
        {"segments disagree on duplicates", 45,
         [](FileLayout& l) { l.keys[0].segments[1].flags |= key_flag::kDuplicates; }},
    };
    for (const Case& c : cases) {
        FileLayout layout = Contacts();
        c.spoil(layout);
        EXPECT_EQ(file.Create(folder / "BAD.DAT", layout), c.status) << c.what;
        EXPECT_EQ(file.Open(folder / "BAD.DAT"), 12) << c.what;  // nothing made
    }
}

TEST_P(RecordFileTest, PathsTheCallCannotCarryAreInvalidFileNames) {
    for (std::string path : {std::string(), folder / "TWO WORDS.DAT", folder / "€.DAT",
                             folder.path.string() + "/" + std::string(255, 'A')}) {
        EXPECT_EQ(file.Create(path, Contacts()), RecordFile::kInvalidFileName) << path;
        EXPECT_EQ(file.Open(path), RecordFile::kInvalidFileName) << path;
    }
    EXPECT_EQ(file.Open(folder / "NONE.DAT"), 12);
    if (!Local()) return;
    // The local files' name rule: a name that differs only in case is that file.
    ASSERT_EQ(file.Create(folder / "CONTACTS.DAT", Contacts()), 0);
    EXPECT_EQ(file.Open(folder / "contacts.dat"), 0);
    EXPECT_EQ(file.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Storages, RecordFileTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql),
                         recmgr::testing::BackendName);

TEST(FileLayoutTest, TheSegmentFlagIsTheLayoutsOwn) {
    FileLayout layout = Contacts();
    layout.keys[0].segments[1].flags |= key_flag::kSegmented;  // on the last segment: dropped
    const std::string bytes = CreateBuffer(layout);
    ASSERT_EQ(bytes.size(), kFileSpecSize + 3 * kSegmentSpecSize);
    EXPECT_EQ(bytes[16 + 4], key_flag::kModifiable | key_flag::kSegmented);
    EXPECT_EQ(bytes[32 + 4], key_flag::kModifiable);
    EXPECT_EQ(ReadStat(bytes), Contacts());
    EXPECT_EQ(ReadStat(bytes.substr(0, 40)), std::nullopt);  // a segment announced but cut
}

}  // namespace
}  // namespace vex::btrieve
