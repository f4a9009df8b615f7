// A record-manager file in a temporary folder, the record manager resident in a headless
// machine, and another program beside it: a second engine on the same file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "programs/vexbrowse/file_shape.h"
#include "programs/vexbrowse/library.h"
#include "programs/vexbrowse/record_calls.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/dos/int21.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::vexbrowse::testing {

// Records of 20 bytes: key 0 the name (bytes 1-10, unique, modifiable), key 1 the town (bytes
// 11-15, duplicates).
inline std::string Record(const std::string& name, const std::string& town = "OSLO",
                          const std::string& rest = "") {
    // Padding after each part puts the next one at its fixed place and cuts a part that is too
    // long: "R0001" and five blanks, "OSLO" and one, then the rest up to byte 20.
    std::string r = name;
    r.resize(10, ' ');
    r += town;
    r.resize(15, ' ');
    r += rest;
    r.resize(20, ' ');
    return r;
}

// "R0001" and so on.
inline std::string Name(int i) {
    // Four digits with leading zeros make the text order the number order up to 9999: R0002 comes
    // before R0010.
    char text[16];
    std::snprintf(text, sizeof text, "R%04d", i);
    return text;
}

// Works on the file through an engine and a position block of its own, not through the machine's
// interrupt, so its reads leave the browser's place alone. With a lock wait of 0 it does not wait
// for a lock. Create has to come before the first record operation.
class OtherProgram {
  public:
    explicit OtherProgram(const std::string& path)
        : engine_(std::make_unique<recmgr::SqliteStorage>(
              recmgr::SqliteOptions{.lock_wait = std::chrono::milliseconds(0)})),
          path_(path) {}
    ~OtherProgram() {
        // Ends a hold that a test left without calling Release.
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
        }
    }

    recmgr::Status Create() {
        std::vector<uint8_t> spec(48, ' ');
        // Stores the low byte first: 512 becomes the bytes 0 and 2.
        auto word = [&](size_t at, uint16_t v) {
            spec[at] = static_cast<uint8_t>(v);
            spec[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        word(0, 20), word(2, 512), word(4, 2);
        // Each key takes 16 bytes, from 16 and from 32: its first byte counted from 1, its length
        // and its flags. Key 1 has the extra flag 1, which allows duplicates.
        word(16, 1), word(18, 10), word(20, 2);
        word(32, 11), word(34, 5), word(36, 1 | 2);
        return engine_.Create(Name(), spec, 0);
    }
    void Insert(const std::string& record) {
        // A failed ASSERT leaves just the function it stands in, so after a failed open the insert
        // is still tried and reports its own failure.
        Opened();
        std::vector<uint8_t> key(255, ' ');
        ASSERT_EQ(engine_.Insert(pos_, Bytes(record), key, 0), recmgr::Status::kOk) << record;
    }
    // Deletes or changes the record of name `name`.
    void Delete(const std::string& name) {
        ASSERT_TRUE(Reach(name));
        // Acts on the record that Reach has just made current in pos_.
        ASSERT_EQ(engine_.Delete(pos_, 0), recmgr::Status::kOk);
    }
    void Update(const std::string& name, const std::string& record) {
        ASSERT_TRUE(Reach(name));
        std::vector<uint8_t> key(255, ' ');
        ASSERT_EQ(engine_.Update(pos_, Bytes(record), key, 0), recmgr::Status::kOk);
    }
    // Holds the file as a program in the middle of a change does (sqlite3 with BEGIN
    // EXCLUSIVE): neither reads nor writes of others get through until Release.
    void Hold() {
        // A plain SQLite connection beside the engine's, so the lock belongs to neither engine and
        // both run into it.
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Release() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        // Keeps the destructor from closing the connection a second time.
        db_ = nullptr;
    }

  private:
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    std::vector<uint8_t> Name() const {
        std::vector<uint8_t> n(path_.begin(), path_.end());
        n.push_back(' ');
        return n;
    }
    void Opened() {
        // Opened at first use, since the object is built before the file exists.
        if (!open_) {
            ASSERT_EQ(engine_.Open(pos_, Name(), 0), recmgr::Status::kOk);
            open_ = true;
        }
    }
    bool Reach(const std::string& name) {
        Opened();
        std::vector<uint8_t> key(255, ' '), data(20);
        // The blanks after the name make up the ten bytes of key 0, padded just as Record pads
        // them.
        std::copy(name.begin(), name.end(), key.begin());
        uint16_t length = 20;
        return engine_.GetEqual(pos_, data, length, key, 0) == recmgr::Status::kOk;
    }

    recmgr::Engine engine_;
    std::string path_;
    std::array<uint8_t, 128> pos_{};
    bool open_ = false;
    sqlite3* db_ = nullptr;
};

// Members are built in the order they stand, and later ones take earlier ones: the path needs the
// folder, the window needs the library's console and the Btrieve variables, and the calls need all
// of the machine, variables and window. Keep that order when adding one.
struct BrowseFixture : ::testing::Test {
    std::filesystem::path folder = [] {
        // The call mkdtemp writes the final name over the X's, so it needs a string it may change;
        // each test gets a folder of its own.
        std::string templ = (std::filesystem::temp_directory_path() / "vexbrowse-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    std::string path = (folder / "TEST.DAT").string();
    OtherProgram other{path};
    pc::TestMachine m;
    dos::DosServices dos{m};
    recmgr::RecordManager record_manager{std::make_unique<recmgr::SqliteStorage>(
        recmgr::SqliteOptions{.lock_wait = std::chrono::milliseconds(0)})};
    Library lib{m};
    btrieve::Btrieve btr{m};
    btrieve::BtrieveStatus window{lib.console, btr};
    RecordCalls calls{m, btr, window};
    FileShape shape;

    // Runs before the members are destroyed, so the file may still be open; POSIX allows removing
    // it then.
    ~BrowseFixture() override { std::filesystem::remove_all(folder); }

    // The file made with `records` records R0001... in it, and opened through interrupt 7Bh.
    void Make(int records) {
        ASSERT_EQ(other.Create(), recmgr::Status::kOk);
        // Odd numbers get OSLO and even ones BERN, so the order of key 1 differs from that of key
        // 0 and has duplicates from three records on.
        for (int i = 1; i <= records; ++i)
            other.Insert(Record(Name(i), i % 2 ? "OSLO" : "BERN"));
        // The record manager has to be resident before Open, which reaches it through the
        // interrupt.
        record_manager.Install(m);
        ASSERT_EQ(calls.Open(path), 0);
        std::string description;
        ASSERT_EQ(calls.Stat(description), 0);
        std::optional<FileShape> s = ReadShape(description);
        ASSERT_TRUE(s);
        shape = *s;
        // Known just now, from the description, and needed before the first Get.
        calls.set_record_length(shape.record_length);
    }
};

}  // namespace vex::vexbrowse::testing
