// vexdemo's record-manager check and item 4 against the real record manager, in a folder of
// their own: the customer typed is in "CUSTOMER.MAS" afterwards, read back with Get Equal.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "programs/vexdemo/record_manager_actions.h"
#include "vex/btrieve/customer_file.h"
#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::demo {
namespace {

using pc::key::Extended;
const std::string kF10 = Extended(68);

class InTempFolder {
  public:
    InTempFolder() : old_(std::filesystem::current_path()) {
        std::string templ = (std::filesystem::temp_directory_path() / "vexdemo-XXXXXX").string();
        path_ = mkdtemp(templ.data());
        std::filesystem::current_path(path_);
    }
    ~InTempFolder() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(path_);
    }

  private:
    std::filesystem::path old_, path_;
};

struct CustomerFileJourney : ::testing::Test {
    InTempFolder folder;
    pc::TestMachine m;
    dos::DosServices dos{m};
    // A lock another program holds is not waited for: the answer 84 or 85 comes at once.
    recmgr::RecordManager record_manager{std::make_unique<recmgr::SqliteStorage>(
        recmgr::SqliteOptions{.lock_wait = std::chrono::milliseconds(0)})};
    Library lib{m};
    Frame frame{lib, VexdemoVariant()};
    btrieve::Btrieve btr{m};
    btrieve::BtrieveStatus window{lib.console, btr};
    RecordManagerActions actions{lib, frame, btr, window};

    void SetUp() override { record_manager.Install(m); }

    void Call(pc::Address data) {
        btr.BtrieveCall(btr.BtrOp, btr.BtrStatus, btr.BtrPosBlock, data, btr.BtrDataLen,
                        btr.BtrKeyBuf, btr.BtrKeyNum);
    }
    // The file as mkcust makes it.
    void CreateCustomerFile() {
        pc::Address area = m.Allocate(btrieve::kWorkAreaSize);
        btrieve::CustomerFileSpec(m.memory(), area).Fill();
        btr.BtrOp = btrieve::op::kCreate;
        btr.BtrPosBlock = std::string(128, ' ');
        btr.BtrDataLen = btrieve::kWorkAreaSize;
        btr.BtrKeyBuf = btrieve::kCustomerFileName;
        btr.BtrKeyNum = -1;
        Call(area);
        ASSERT_EQ(btr.BtrStatus, 0);
        btr.BtrKeyNum = 0;
        m.Free(area);
    }
    // The record stored under a name, or the status of the Get Equal.
    std::string Lookup(const std::string& name, int16_t& status) {
        btrieve::ByteString pos(m, std::string(128, ' '));
        pc::Address record = m.Allocate(btrieve::kWorkAreaSize);
        btr.BtrPosBlock = pos;
        btr.BtrOp = 0;
        btr.BtrDataLen = 0;
        btr.BtrKeyBuf = std::string(btrieve::kCustomerFileName);
        Call(record);
        EXPECT_EQ(btr.BtrStatus, 0);
        btr.BtrOp = 5;
        btr.BtrDataLen = btrieve::kCustomerRecordSize;
        btr.BtrKeyBuf = name;
        Call(record);
        status = btr.BtrStatus;
        std::string bytes;
        for (int i = 0; i < btr.BtrDataLen; ++i)
            bytes += char(m.memory().Read8(record + i));
        btr.BtrOp = 1;
        Call(record);
        m.Free(record);
        return status == 0 ? bytes : "";
    }
    void Enter(const std::string& typed) {
        m.Type(typed);
        m.Press({kF10});
        actions.RecordManagerTest();
    }
};

TEST_F(CustomerFileJourney, EnteredCustomersAreStoredAndADuplicateIsSilentlyRefused) {
    actions.RecordManagerCheck();
    CreateCustomerFile();

    Enter(
        "Jane Doe\r1234567890"
        "42");
    Enter(
        "Jane Doe\r9999999999"
        "7");  // the same name: 5, no window, the menu comes back
    EXPECT_EQ(btr.BtrStatus, 0) << "the Close after the refused Insert";
    Enter("");  // all blank
    Enter("");

    int16_t status = -1;
    const std::string jane = "Jane Doe" + std::string(22, ' ');
    EXPECT_EQ(Lookup(jane, status), jane + "1234567890" + "      42");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Lookup(std::string(30, ' '), status), std::string(48, ' '));
    Lookup("Nobody" + std::string(24, ' '), status);
    EXPECT_EQ(status, 4);
}

TEST_F(CustomerFileJourney, WithoutTheCustomerFileTheOpenEndsTheProgram) {
    actions.RecordManagerCheck();
    m.Type("Jane");
    m.Press({kF10});
    try {
        actions.RecordManagerTest();
        ADD_FAILURE() << "the program goes on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, dos::exit_status::kRecordManager);
    }
    EXPECT_EQ(m.Text(12, 11, 12), "OPEN failure");
    EXPECT_EQ(m.Text(14, 11, 12), " 12   0   0 ");
    EXPECT_FALSE(std::filesystem::exists("CUSTOMER.MAS"));
}

// The DOS layer tells a record-manager file by its header, without the record manager: one that
// the record manager made is refused as a report's destination, in any case, and stays whole.
TEST_F(CustomerFileJourney, TheFileTheRecordManagerMadeIsNeverAReportsDestination) {
    actions.RecordManagerCheck();
    CreateCustomerFile();
    Enter(
        "Jane Doe\r1234567890"
        "42");
    const auto before = std::filesystem::file_size("CUSTOMER.MAS");
    try {
        lib.channels.Open(8, "customer.mas", dos::Mode::Output);
        ADD_FAILURE() << "opened for output";
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), dos::err::kPermissionDenied);
    }
    EXPECT_EQ(std::filesystem::file_size("CUSTOMER.MAS"), before);
    int16_t status = -1;
    Lookup("Jane Doe" + std::string(22, ' '), status);
    EXPECT_EQ(status, 0);
}

// A customer file that another process has just made and still holds open has its header, with
// the record manager's mark, only in its write-ahead log until it is written back: the file is
// known by the log then, and kept as well.
TEST_F(CustomerFileJourney, AFileJustMadeByAnotherProcessIsKnownByItsLog) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        const bool made = sqlite3_open("CUSTOMER.MAS", &db) == SQLITE_OK &&
                          sqlite3_exec(db,
                                       "PRAGMA journal_mode=WAL; PRAGMA application_id=1448628806;"
                                       " CREATE TABLE records(id INTEGER PRIMARY KEY, rec BLOB)",
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
        char byte = made ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) _exit(2);
        _exit(0);  // as a crash: the log is never written back
    }
    char made = 0;
    ASSERT_EQ(read(ready[0], &made, 1), 1);
    ASSERT_EQ(made, 'y');
    std::string header(100, '\0');
    {
        std::ifstream in("CUSTOMER.MAS", std::ios::binary);
        in.read(header.data(), 100);
    }
    EXPECT_NE(header.substr(68, 4), "VXRF") << "the mark is not in the file yet";
    const auto before = std::filesystem::file_size("CUSTOMER.MAS");

    try {
        lib.channels.Open(8, "Customer.Mas", dos::Mode::Output);
        ADD_FAILURE() << "opened for output";
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), dos::err::kPermissionDenied);
    }
    EXPECT_EQ(std::filesystem::file_size("CUSTOMER.MAS"), before);
    char go = 'x';
    EXPECT_EQ(write(done[1], &go, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

// Another program holds the customer file's write lock (as `sqlite3 CUSTOMER.MAS` with BEGIN
// IMMEDIATE does) until the first Insert has been refused, then lets go.
struct FileInUseJourney : CustomerFileJourney {
    sqlite3* other = nullptr;
    int refused = 0;

    void SetUp() override {
        CustomerFileJourney::SetUp();
        actions.RecordManagerCheck();
        CreateCustomerFile();
        ASSERT_EQ(sqlite3_open("CUSTOMER.MAS", &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        constexpr pc::Address kBetween{0x0E00, 0x0033};
        m.Bind(kBetween, [this](pc::Machine& machine, pc::Registers& r) {
            record_manager.Serve(machine, r);
            pc::Memory& mem = machine.memory();
            const pc::Address block{r.ds, r.dx};
            const auto status = static_cast<int16_t>(mem.Read16(mem.ReadFar(block + 22)));
            if (mem.Read16(block + 14) == btrieve::op::kInsert && status == 84) ++refused;
            if (refused) LetGo();
        });
        m.SetVector(0x7B, kBetween);
    }
    void TearDown() override { LetGo(); }
    void LetGo() {
        if (!other) return;
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    }
    void TypeJane() {
        m.Type(
            "Jane Doe\r1234567890"
            "42");
        m.Press({kF10});
    }
    const std::string jane = "Jane Doe" + std::string(22, ' ');
};

TEST_F(FileInUseJourney, ARefusedInsertIsShownInABoxOverTheFormThatKeepsWhatWasTyped) {
    TypeJane();
    EXPECT_THROW(actions.RecordManagerTest(), pc::KeysExhausted) << "the box waits for a key";
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(m.Text(14, 26, 30), "\xC9" + std::string(28, '\xCD') + "\xBB");
    EXPECT_EQ(m.Text(15, 26, 30), "\xBA Customer File in Use...... \xBA");
    EXPECT_EQ(m.Text(16, 26, 30), "\xC8" + std::string(28, '\xCD') + "\xBC");
    EXPECT_EQ(m.beeps(), 1);
    EXPECT_EQ(m.Text(5, 21, 30), jane);
    EXPECT_EQ(m.Text(7, 30, 13), "(123)456-7890");
    EXPECT_EQ(m.Text(11, 30, 24), "Press F10 to Accept Data");
    EXPECT_FALSE(lib.channels.IsOpen(1)) << "the work area is closed";
    int16_t status = -1;
    Lookup(jane, status);
    EXPECT_EQ(status, 4) << "not in the file";
}

TEST_F(FileInUseJourney, AfterTheBoxF10SendsTheSameCustomerAgain) {
    TypeJane();
    m.Type("x");  // the box goes away
    m.Press({kF10});
    actions.RecordManagerTest();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(m.beeps(), 1);
    int16_t status = -1;
    EXPECT_EQ(Lookup(jane, status), jane + "1234567890" + "      42");
    EXPECT_EQ(status, 0);
}

TEST_F(FileInUseJourney, AfterTheBoxEscLeavesWithoutStoring) {
    TypeJane();
    m.Type("x\x1b");
    actions.RecordManagerTest();
    int16_t status = -1;
    Lookup(jane, status);
    EXPECT_EQ(status, 4);
}

}  // namespace
}  // namespace vex::demo
