// One customer file shared by several Unix users: real users, made by forking and giving up
// root in the child (these tests need root and skip without it). Whoever opens the file, with
// whatever rights, leaves it as usable for everybody as it was: a reader makes no side file, a
// reader may open a file in a folder it cannot write, a group shares the file, and an Open on
// a full disk answers 18.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr {
namespace {

using namespace testing;

struct User {
    uid_t uid;
    gid_t gid;
    mode_t umask = 022;
};
constexpr User kOwner{4242, 4300}, kColleague{4243, 4300}, kNobody{65534, 65534};

// A program run by another user in a child process: the parent sends it step numbers, the
// child runs `script` with each and answers the number it returns (a status, a count).
class Peer {
  public:
    Peer(User user, std::function<int(int)> script) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only its own ends: a pipe of another peer held open here would never end.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != down[0] && fd != up[1]) close(fd);
            const gid_t groups[] = {user.gid};
            if (setgroups(1, groups) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
                _exit(99);
            umask(user.umask);
            int step;
            while (read(down[0], &step, sizeof step) == sizeof step) {
                const int answer = script(step);
                if (write(up[1], &answer, sizeof answer) != sizeof answer) break;
            }
            script(-1);  // the end: the script closes what it has open
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Peer() { Finish(); }
    int Step(int step) {
        int answer = -1;
        if (write(to_, &step, sizeof step) != sizeof step ||
            read(from_, &answer, sizeof answer) != sizeof answer)
            return -1;
        return answer;
    }
    // Ends the program; true when it ran to its end.
    bool Finish() {
        if (pid_ <= 0) return false;
        close(to_);
        close(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The steps of a program that uses one customer file.
enum Step {
    kOpen,
    kOpenReadOnly,
    kClose,
    kInsert,     // a new customer of its own each time
    kUpdate,     // the first customer, after a Get First
    kDelete,     // the first customer, after a Get First
    kGetFirst,   // answers the status
    kGetLast,    //
    kFindNew,    // Get Equal of the customer last inserted by the other program ("NEW")
    kCount,      // Stat's record count, or -1
    kInsertNew,  // the customer "NEW"
    kInsertMany  // 40 customers of its own, answers how many answered 0
};

std::function<int(int)> CustomerProgram(const std::string& file, const std::string& who) {
    struct State {
        Engine engine{std::make_unique<SqliteStorage>()};
        Bytes block = Bytes(128, 0);
        int inserted = 0;
        bool open = false;
    };
    auto state = std::make_shared<State>();
    return [state, file, who](int step) -> int {
        State& s = *state;
        std::span<uint8_t, 128> pos{s.block.data(), 128};
        Bytes key(255, ' '), data(48);
        uint16_t length = 48;
        auto insert = [&](const std::string& name) {
            return static_cast<int>(s.engine.Insert(pos, Customer(name), key, 0));
        };
        switch (step) {
            case -1:
                if (s.open) s.engine.Close(pos);
                return 0;
            case kOpen:
            case kOpenReadOnly: {
                Status st = s.engine.Open(pos, ToBytes(file + " "), step == kOpen ? 0 : -2);
                s.open = st == Status::kOk;
                return static_cast<int>(st);
            }
            case kClose:
                s.open = false;
                return static_cast<int>(s.engine.Close(pos));
            case kInsert:
                return insert(who + std::to_string(s.inserted++));
            case kInsertNew:
                return insert("NEW");
            case kInsertMany: {
                int ok = 0;
                for (int i = 0; i < 40; ++i)
                    ok += insert(who + std::to_string(s.inserted++)) == 0;
                return ok;
            }
            case kUpdate:
            case kDelete: {
                if (s.engine.GetFirst(pos, data, length, key, 0) != Status::kOk) return -1;
                if (step == kDelete) return static_cast<int>(s.engine.Delete(pos, 0));
                data[35] = 'X';
                return static_cast<int>(s.engine.Update(pos, data, key, 0));
            }
            case kGetFirst:
                return static_cast<int>(s.engine.GetFirst(pos, data, length, key, 0));
            case kGetLast:
                return static_cast<int>(s.engine.GetLast(pos, data, length, key, 0));
            case kFindNew: {
                Bytes wanted = Customer("NEW");
                return static_cast<int>(s.engine.GetEqual(pos, data, length, wanted, 0));
            }
            case kCount: {
                Bytes stat(64);
                uint16_t n = 64;
                if (s.engine.Stat(pos, stat, n) != Status::kOk) return -1;
                return stat[6] | (stat[7] << 8);
            }
        }
        return -1;
    };
}

class SharingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
        chmod(dir.path().c_str(), 0777);
    }

    // What the side files look like: "" when there are none, else who owns them.
    std::string SideFiles() const {
        std::string seen;
        for (const char* suffix : {"-wal", "-shm"}) {
            struct stat st {};
            if (stat((file + suffix).c_str(), &st) == 0)
                seen += std::string(suffix) + " of " + std::to_string(st.st_uid) + " mode " +
                        std::to_string(st.st_mode & 0777) + ";";
        }
        return seen;
    }

    // The owner makes the file (mode 0644 under umask 022) with three customers.
    void OwnerCreates() {
        Bytes spec = CustomerSpec();
        Peer maker(kOwner, [this, spec](int step) {
            if (step != 0) return 0;
            Engine e(std::make_unique<SqliteStorage>());
            return static_cast<int>(e.Create(ToBytes(file), spec, -1));
        });
        ASSERT_EQ(maker.Step(0), 0);
        ASSERT_TRUE(maker.Finish());
        Peer owner(kOwner, CustomerProgram(file, "OWNER "));
        ASSERT_EQ(owner.Step(kOpen), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(owner.Step(kInsert), 0);
        ASSERT_EQ(owner.Step(kClose), 0);
        ASSERT_TRUE(owner.Finish());
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, kOwner.uid);
        ASSERT_EQ(st.st_mode & 0777, 0644u);
        ASSERT_EQ(SideFiles(), "");
    }

    TempDir dir;
    std::string file = dir.File("CUSTOMER.MAS");
};

constexpr int kDenied = static_cast<int>(Status::kAccessDenied);

// A user who may only read opens the file (normally and read-only), reads, is refused every
// change, and closes: nothing of his stays behind and the owner goes on inserting.
TEST_F(SharingTest, AReaderLeavesNoSideFileAndTheOwnerKeepsWriting) {
    OwnerCreates();
    for (int open : {kOpen, kOpenReadOnly}) {
        SCOPED_TRACE(open == kOpen ? "open 0" : "open -2");
        Peer reader(kNobody, CustomerProgram(file, "READER "));
        EXPECT_EQ(reader.Step(open), 0);
        EXPECT_EQ(reader.Step(kGetFirst), 0);
        EXPECT_EQ(reader.Step(kGetLast), 0);
        EXPECT_GE(reader.Step(kCount), 3);
        EXPECT_EQ(reader.Step(kInsert), kDenied);
        EXPECT_EQ(reader.Step(kUpdate), kDenied);
        EXPECT_EQ(reader.Step(kDelete), kDenied);
        EXPECT_EQ(SideFiles(), "");
        EXPECT_EQ(reader.Step(kClose), 0);
        EXPECT_TRUE(reader.Finish());
        EXPECT_EQ(SideFiles(), "");

        Peer owner(kOwner, CustomerProgram(file, "OWNER AGAIN " + std::to_string(open) + " "));
        EXPECT_EQ(owner.Step(kOpen), 0);
        EXPECT_EQ(owner.Step(kInsert), 0);
        EXPECT_EQ(owner.Step(kClose), 0);
        EXPECT_EQ(SideFiles(), "");
    }
}

// The reader and the owner at once, in both orders of opening and of closing: the reader sees
// what the owner inserts, and whatever side files stay are the owner's.
TEST_F(SharingTest, AReaderAndTheOwnerAtOnceSeeTheSameFile) {
    OwnerCreates();
    for (bool reader_first : {false, true}) {
        for (bool reader_closes_last : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "reader first " << reader_first
                                              << ", reader closes last " << reader_closes_last);
            Peer owner(kOwner, CustomerProgram(file, "OWNER "));
            Peer reader(kNobody, CustomerProgram(file, "READER "));
            if (reader_first) {
                ASSERT_EQ(reader.Step(kOpen), 0);
            }
            ASSERT_EQ(owner.Step(kOpen), 0);
            if (!reader_first) {
                ASSERT_EQ(reader.Step(kOpen), 0);
            }
            EXPECT_EQ(reader.Step(kFindNew), static_cast<int>(Status::kKeyNotFound));
            ASSERT_EQ(owner.Step(kInsertNew), 0);
            EXPECT_EQ(reader.Step(kFindNew), 0);
            EXPECT_EQ(reader.Step(kInsert), kDenied);
            const int count = reader.Step(kCount);
            EXPECT_EQ(owner.Step(kCount), count);
            if (reader_closes_last) {
                EXPECT_EQ(owner.Step(kClose), 0);
                EXPECT_EQ(reader.Step(kCount), count);
                EXPECT_EQ(reader.Step(kClose), 0);
            } else {
                EXPECT_EQ(reader.Step(kClose), 0);
                EXPECT_EQ(owner.Step(kClose), 0);
                EXPECT_EQ(SideFiles(), "");
            }
            // Side files a reader could not remove are the owner's, with the file's mode.
            const std::string sides = SideFiles();
            if (!sides.empty()) {
                EXPECT_EQ(sides, "-wal of 4242 mode 420;-shm of 4242 mode 420;");
            }
            Peer again(kOwner, CustomerProgram(file, "AGAIN " + std::to_string(reader_first) +
                                                         std::to_string(reader_closes_last) + " "));
            EXPECT_EQ(again.Step(kOpen), 0);
            EXPECT_EQ(again.Step(kInsert), 0);
            EXPECT_EQ(again.Step(kClose), 0);
            EXPECT_EQ(SideFiles(), "");
            // For the next round: NEW goes again.
            Peer cleaner(kOwner, [this](int step) {
                if (step != 0) return 0;
                Engine e(std::make_unique<SqliteStorage>());
                Bytes block(128, 0), key = Customer("NEW"), data(48);
                std::span<uint8_t, 128> pos{block.data(), 128};
                uint16_t length = 48;
                if (e.Open(pos, ToBytes(file + " "), 0) != Status::kOk) return 1;
                if (e.GetEqual(pos, data, length, key, 0) != Status::kOk) return 2;
                return static_cast<int>(e.Delete(pos, 0));
            });
            EXPECT_EQ(cleaner.Step(0), 0);
        }
    }
}

// A folder the reader cannot write (a read-only share, a backup copy): every open mode reads.
TEST_F(SharingTest, AReaderOpensAFileInAFolderHeCannotWrite) {
    OwnerCreates();
    ASSERT_EQ(chown(dir.path().c_str(), kOwner.uid, kOwner.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (int open : {kOpenReadOnly, kOpen}) {
        Peer reader(kNobody, CustomerProgram(file, "READER "));
        EXPECT_EQ(reader.Step(open), 0);
        EXPECT_EQ(reader.Step(kGetFirst), 0);
        EXPECT_EQ(reader.Step(kCount), 3);
        EXPECT_EQ(reader.Step(kInsert), kDenied);
        EXPECT_EQ(reader.Step(kClose), 0);
    }
    // And while the owner has it open and writes.
    Peer owner(kOwner, CustomerProgram(file, "OWNER "));
    Peer reader(kNobody, CustomerProgram(file, "READER "));
    ASSERT_EQ(owner.Step(kOpen), 0);
    ASSERT_EQ(reader.Step(kOpenReadOnly), 0);
    ASSERT_EQ(owner.Step(kInsertNew), 0);
    EXPECT_EQ(reader.Step(kFindNew), 0);
    EXPECT_EQ(reader.Step(kClose), 0);
    EXPECT_EQ(owner.Step(kClose), 0);
    EXPECT_EQ(SideFiles(), "");
}

// A group shares a setgid folder with umask 002: three programs of two users insert at once.
TEST_F(SharingTest, AGroupInsertsFromSeveralProgramsAtOnce) {
    ASSERT_EQ(chown(dir.path().c_str(), 0, kOwner.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02775), 0);
    User owner = kOwner, colleague = kColleague;
    owner.umask = colleague.umask = 002;
    Bytes spec = CustomerSpec();
    Peer maker(owner, [this, spec](int) {
        Engine e(std::make_unique<SqliteStorage>());
        return static_cast<int>(e.Create(ToBytes(file), spec, -1));
    });
    ASSERT_EQ(maker.Step(0), 0);
    ASSERT_TRUE(maker.Finish());

    // Each takes its turn to be the first to open (and so to make the side files).
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 3; ++i) {
            const std::string who = "R" + std::to_string(round) + " P" + std::to_string(i) + " ";
            peers.push_back(
                std::make_unique<Peer>(i == 1 ? colleague : owner, CustomerProgram(file, who)));
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(peers[(round + i) % 3]->Step(kOpen), 0);
        // All three insert at the same time: each child runs its 40 Inserts while the others
        // run theirs; the answers are read afterwards.
        for (auto& p : peers)
            ASSERT_EQ(p->Step(kInsert), 0);
        int ok = 0;
        {
            std::vector<int> answers(3);
            std::vector<std::thread> waits;
            for (int i = 0; i < 3; ++i)
                waits.emplace_back([&, i] { answers[i] = peers[i]->Step(kInsertMany); });
            for (auto& w : waits)
                w.join();
            for (int a : answers)
                ok += a;
        }
        EXPECT_EQ(ok, 120);
        for (auto& p : peers)
            EXPECT_EQ(p->Step(kClose), 0);
        EXPECT_EQ(SideFiles(), "");
    }
    Peer counter(colleague, CustomerProgram(file, "C "));
    ASSERT_EQ(counter.Step(kOpen), 0);
    EXPECT_EQ(counter.Step(kCount), 3 * 123);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kOwner.gid);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// The storm: the owner opens the file, renames 200 customers and closes it, over and over, so
// that a close folds the log into the file whenever it can; meanwhile a user who may only read
// reads the whole file, by a pass over a key that the renames reorder and by a walk, and counts
// it. Each answer is the file's customers exactly, or "in use"; never another set, never 46;
// and every change of the owner answers 0 (no side file of the reader's ever stops him).
constexpr int kStormRecords = 20000, kStormLength = 64;

Bytes StormRecord(int number, int generation) {
    char text[kStormLength + 1];
    std::snprintf(text, sizeof text, "%08d%08d%08d%-40s", number, generation, number, "storm");
    return Bytes(text, text + kStormLength);
}

FileSpec StormSpec() {
    FileSpec spec;
    spec.record_length = kStormLength;
    spec.page_size = 4096;
    spec.keys.resize(2);
    spec.keys[0].segments.push_back({1, 8, 0, 0, 0});
    spec.keys[1].segments.push_back({9, 16, 0, 0, 0});  // generation, then number: unique
    return spec;
}

// The owner's program: step 0 makes the file, every other step is one round of renames and
// answers how many calls failed.
std::function<int(int)> StormWriter(const std::string& file) {
    return [file, seed = 1u](int step) mutable -> int {
        if (step < 0) return 0;
        SqliteStorage storage;
        std::unique_ptr<StoredFile> f;
        if (step == 0) {
            if (storage.Create(file, StormSpec(), false) != Status::kOk) return 1;
            if (storage.Open(file, OpenMode::kExclusive, f) != Status::kOk) return 2;
            int n = 0;
            Bytes record;
            uint64_t count = 0;
            return static_cast<int>(f->InsertAll(
                [&](std::span<const uint8_t>& r) {
                    if (n == kStormRecords) return Status::kEndOfFile;
                    record = StormRecord(n++, 0);
                    r = record;
                    return Status::kOk;
                },
                count));
        }
        if (Status s = storage.Open(file, OpenMode::kNormal, f); s != Status::kOk)
            return 1000 + static_cast<int>(s);
        int failed = 0;
        Bytes seen(kStormLength);
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int number = static_cast<int>((seed >> 8) % kStormRecords);
            const Bytes record = StormRecord(number, 0);
            const Bytes value(record.begin(), record.begin() + 8);
            int64_t id = 0;
            if (f->Find(0, Seek::kEqual, value, 0, seen, id) != Status::kOk) {
                ++failed;
                continue;
            }
            const Status s =
                f->Update(id, seen, StormRecord(number, static_cast<int>(seed >> 12) % 1000000));
            failed += s != Status::kOk;
        }
        return failed;
    };
}

enum StormRead { kStormPass, kStormWalk, kStormCount };

// The reader's program: answers 0 for the file's customers exactly, the status of a call that
// failed, or 1000 for a wrong set.
std::function<int(int)> StormReader(const std::string& file) {
    return [file](int step) -> int {
        if (step < 0) return 0;
        SqliteStorage storage;
        std::unique_ptr<StoredFile> f;
        if (Status s = storage.Open(file, OpenMode::kReadOnly, f); s != Status::kOk)
            return static_cast<int>(s);
        std::vector<int> seen(kStormRecords, 0);
        int wrong = 0;
        auto note = [&](std::span<const uint8_t> r) {
            const int number = std::atoi(std::string(r.begin(), r.begin() + 8).c_str());
            const int again = std::atoi(std::string(r.begin() + 16, r.begin() + 24).c_str());
            if (number < 0 || number >= kStormRecords || number != again)
                ++wrong;
            else
                ++seen[number];
        };
        Status status = Status::kOk;
        if (step == kStormPass) {
            status = f->ReadAll(1, [&](std::span<const uint8_t> r) {
                note(r);
                return true;
            });
        } else if (step == kStormWalk) {
            Bytes record(kStormLength);
            int64_t id = 0;
            status = f->Find(0, Seek::kFirst, {}, 0, record, id);
            while (status == Status::kOk) {
                note(record);
                const Bytes value(record.begin(), record.begin() + 8);
                status = f->Find(0, Seek::kAfter, value, id, record, id);
            }
            if (status == Status::kEndOfFile) status = Status::kOk;
        } else {
            uint32_t records = 0;
            std::vector<uint32_t> distinct;
            status = f->Count(records, distinct);
            if (status == Status::kOk)
                return records == kStormRecords && distinct.size() == 2 &&
                               distinct[1] == kStormRecords
                           ? 0
                           : 1000;
        }
        if (status != Status::kOk) return static_cast<int>(status);
        for (int n : seen)
            wrong += n != 1;
        return wrong ? 1000 : 0;
    };
}

TEST_F(SharingTest, AReaderBesideAWriterThatOpensAndClosesReadsExactlyOrHearsInUse) {
    const std::string storm = dir.File("STORM.DAT");
    {
        Peer maker(kOwner, StormWriter(storm));
        ASSERT_EQ(maker.Step(0), 0);
    }
    Peer writer(kOwner, StormWriter(storm));
    Peer reader(kNobody, StormReader(storm));
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0}, failed{0};
    std::thread writing([&] {
        while (!done) {
            failed += writer.Step(1);
            ++rounds;
        }
    });
    std::map<int, int> answers;
    for (int i = 0; i < 90; ++i)
        ++answers[reader.Step(i % 3)];
    done = true;
    writing.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(rounds, 0);
    for (const auto& [answer, times] : answers) {
        SCOPED_TRACE(::testing::Message() << times << " reads answered " << answer);
        EXPECT_TRUE(answer == 0 || answer == static_cast<int>(Status::kFileInUse) ||
                    answer == static_cast<int>(Status::kRecordInUse));
    }
    EXPECT_GT(answers[0], 0);
    // Whatever side files stay are the owner's: the reader never made one.
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat st {};
        if (stat((storm + suffix).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_uid, kOwner.uid) << suffix;
        }
    }
}

// An Open that needs room for the side files on a full disk answers 18.
TEST_F(SharingTest, AnOpenOnAFullDiskAnswersDiskFull) {
    const std::string mount_point = dir.File("small");
    std::filesystem::create_directory(mount_point);
    if (mount("recmgr-test", mount_point.c_str(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount_point};
    const std::string small = mount_point + "/CUSTOMER.MAS";
    {
        Engine e(std::make_unique<SqliteStorage>());
        ASSERT_EQ(e.Create(ToBytes(small), CustomerSpec(), -1), Status::kOk);
    }
    // Fill what is left.
    {
        int fd = open((mount_point + "/FILL").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    Engine e(std::make_unique<SqliteStorage>());
    Bytes block(128, 0);
    std::span<uint8_t, 128> pos{block.data(), 128};
    EXPECT_EQ(e.Open(pos, ToBytes(small + " "), 0), Status::kDiskFull);
    // Once there is room again, the file opens.
    std::filesystem::remove(mount_point + "/FILL");
    EXPECT_EQ(e.Open(pos, ToBytes(small + " "), 0), Status::kOk);
    EXPECT_EQ(e.Close(pos), Status::kOk);
}

}  // namespace
}  // namespace vex::recmgr
