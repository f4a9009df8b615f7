// The record manager through interrupt 7Bh: a parameter block in emulated memory, the buffers
// worked on in place, the status written through the block's status address.
#include "vex/recmgr/record_manager.h"

#include <gtest/gtest.h>

#include "vex/pc/headless.h"
#include "vex/recmgr/tests/caller.h"
#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr {
namespace {

using namespace testing;
using pc::Address;
using Caller = BlockCaller;

// Each test gets its own folder, emulated machine, record manager over SQLite and caller, so no
// open file or position block carries over to the next. A test puts bytes into the caller's
// buffers, sends an operation through Call and compares the returned status, the length and the
// emulated memory. Members are destroyed in reverse order, so the manager and its open files go
// before the machine and the folder they use.
class RecordManagerTest : public ::testing::Test {
  protected:
    RecordManagerTest() { manager.Install(machine); }

    // Creates the customer file the way the file-creation program does.
    uint16_t CreateCustomerFile() {
        // The specification is copied to the front of a zeroed 185-byte area. std::copy checks no
        // bounds, so the specification must not outgrow it.
        Bytes area(185, 0);
        Bytes spec = CustomerSpec();
        std::copy(spec.begin(), spec.end(), area.begin());
        caller.Put(caller.data_, area);
        caller.Put(caller.key_, ToBytes(file));
        uint16_t length = 185;
        // Key number -1 refuses to replace an existing file, which is why a second call answers
        // 59.
        return caller.Call(op::kCreate, length, static_cast<uint8_t>(file.size()), -1);
    }

    TempDir dir;
    std::string file = dir.File("CUSTOMER.MAS");
    pc::TestMachine machine;
    RecordManager manager{std::make_unique<SqliteStorage>()};
    Caller caller{machine};
};

TEST_F(RecordManagerTest, InstallsOnInterrupt7BhAtOffset0033h) {
    EXPECT_EQ(machine.Vector(0x7B), RecordManager::kEntry);
    // A vector takes four bytes, offset word first: 0x7B * 4 = 0x01EC.
    EXPECT_EQ(machine.memory().Read16({0, 0x01EC}), 0x0033);
    manager.Uninstall();
    EXPECT_EQ(machine.Vector(0x7B), Address{});
}

TEST_F(RecordManagerTest, VersionWithLengthZeroAnswersZeroAndWritesNothing) {
    caller.Fill(caller.data_, 16, 0xAA);
    uint16_t length = 0;
    EXPECT_EQ(caller.Call(op::kVersion, length, 50, 0), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(caller.Get(caller.data_, 16), Bytes(16, 0xAA));
    EXPECT_EQ(caller.Get(caller.position_, 128), Bytes(128, ' '));
}

TEST_F(RecordManagerTest, CreateOpenInsertCloseAsTheDemonstrationDoes) {
    ASSERT_EQ(CreateCustomerFile(), 0);
    ASSERT_EQ(CreateCustomerFile(), 59);

    // Open: 185-byte work area, "CUSTOMER.MAS" and blanks in a 54-byte key buffer.
    std::string key = file + std::string(54 - file.size() % 54, ' ');
    // The padding is 1 to 54 blanks, so the name always ends in a blank and the length is a
    // multiple of 54: a 60-character path gets 48 blanks, 108 in all. The path must stay below 216
    // characters, or the length no longer fits the uint8_t passed to Open.
    caller.Put(caller.key_, ToBytes(key));
    uint16_t length = 185;
    ASSERT_EQ(caller.Call(op::kOpen, length, static_cast<uint8_t>(key.size()), 0), 0);
    EXPECT_EQ(length, 185);
    // Open has marked the position block; the calls below find the open file through it.
    EXPECT_NE(caller.Get(caller.position_, 128), Bytes(128, ' '));

    Bytes record = Customer("SMITH", "1234567890", "      42");
    caller.Put(caller.data_, record);
    // Blanked so that the check after the Insert proves the call itself put the record's key here.
    caller.Fill(caller.key_, 30, ' ');
    length = 48;
    ASSERT_EQ(caller.Call(op::kInsert, length, 30, 0), 0);
    EXPECT_EQ(length, 48);
    EXPECT_EQ(caller.Get(caller.key_, 30), Bytes(record.begin(), record.begin() + 30));
    // The same record again breaks the unique key, status 5.
    EXPECT_EQ(caller.Call(op::kInsert, length, 30, 0), 5);

    // The stored record read back by its key.
    caller.Fill(caller.data_, 48, 0);
    // The length is both input and output, so it is set again before the call. The search key is
    // the one Insert left in the key buffer.
    length = 48;
    ASSERT_EQ(caller.Call(op::kGetEqual, length, 30, 0), 0);
    EXPECT_EQ(caller.Get(caller.data_, 48), record);

    EXPECT_EQ(caller.Call(op::kClose, length, 30, 0), 0);
    // Once closed, the position block counts as not open, status 3.
    EXPECT_EQ(caller.Call(op::kClose, length, 30, 0), 3);
    EXPECT_EQ(manager.engine().open_files(), 0u);
}

TEST_F(RecordManagerTest, OpenOfAMissingFileAnswers12AndLeavesTheBlockAlone) {
    caller.Put(caller.key_, ToBytes(file + std::string(10, ' ')));
    uint16_t length = 185;
    EXPECT_EQ(caller.Call(op::kOpen, length, static_cast<uint8_t>(file.size() + 10), 0), 12);
    EXPECT_EQ(length, 185);
    EXPECT_EQ(caller.Get(caller.position_, 128), Bytes(128, ' '));
    // SQLite by default creates a database it cannot find, so a failed Open must be shown to leave
    // no file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RecordManagerTest, AFreshPositionBlockIsNotAnOpenFile) {
    uint16_t length = 48;
    caller.Put(caller.data_, Customer("X"));
    EXPECT_EQ(caller.Call(op::kInsert, length, 30, 0), 3);
    EXPECT_EQ(caller.Call(op::kGetFirst, length, 30, 0), 3);
    EXPECT_EQ(caller.Get(caller.position_, 128), Bytes(128, ' '));
}

TEST_F(RecordManagerTest, UnknownOperationAnswersOne) {
    uint16_t length = 0;
    for (uint16_t code : {8, 10, 11, 16, 19, 25, 27, 50, 0xFFFF})
        EXPECT_EQ(caller.Call(code, length, 0, 0), 1) << code;
}

TEST_F(RecordManagerTest, ABlockWithoutTheInterfaceIdentifierIsLeftAlone) {
    uint16_t length = 0;
    // This call only gets a valid parameter block written; the next line then spoils its
    // identifier word. The interrupt is raised by hand so that nothing fills the block in again.
    caller.Call(op::kVersion, length, 0, 0);
    machine.memory().Write16(caller.block_ + 26, 0x1234);
    machine.memory().Write16(caller.status_, 0xBEEF);
    pc::Registers r;
    r.ds = caller.block_.segment;
    r.dx = caller.block_.offset;
    machine.Interrupt(0x7B, r);
    EXPECT_EQ(machine.memory().Read16(caller.status_), 0xBEEF);
}

TEST_F(RecordManagerTest, BuffersPastTheEndOfMemoryAreRefusedUntouched) {
    ASSERT_EQ(CreateCustomerFile(), 0);
    caller.Put(caller.key_, ToBytes(file));
    uint16_t length = 0;
    ASSERT_EQ(caller.Call(op::kOpen, length, static_cast<uint8_t>(file.size()), 0), 0);

    // F000:FFF0 is linear 0xFFFF0, 16 bytes below 1 MB. The 48-byte data buffer, the 30-byte key
    // and the 128-byte position block all run past it, and each has its own status: 22, 21 and 23.
    const Address top{0xF000, 0xFFF0};  // the last 16 bytes of memory
    length = 48;
    EXPECT_EQ(caller.Call(op::kGetFirst, length, 30, 0, top), 22);
    EXPECT_EQ(length, 48);
    length = 48;
    EXPECT_EQ(caller.Call(op::kGetFirst, length, 30, 0, caller.data_, top), 21);
    // The previous call left the bad key address in the block. It is put right first, so only the
    // position block is at fault.
    machine.memory().WriteFar(caller.block_ + 16, caller.key_);
    machine.memory().WriteFar(caller.block_ + 10, top);  // the position block
    pc::Registers r;
    r.ds = caller.block_.segment;
    r.dx = caller.block_.offset;
    machine.Interrupt(0x7B, r);
    EXPECT_EQ(machine.memory().Read16(caller.status_), 23);
}

TEST_F(RecordManagerTest, DataLengthOfferedIsAllThatIsWritten) {
    ASSERT_EQ(CreateCustomerFile(), 0);
    caller.Put(caller.key_, ToBytes(file));
    uint16_t length = 0;
    ASSERT_EQ(caller.Call(op::kOpen, length, static_cast<uint8_t>(file.size()), 0), 0);
    caller.Put(caller.data_, Customer("JONES"));
    length = 48;
    ASSERT_EQ(caller.Call(op::kInsert, length, 30, 0), 0);

    caller.Fill(caller.data_, 64, 0xAA);
    // One byte short of the 48-byte record: the call is refused with 22 and not even a part is
    // copied.
    length = 47;
    EXPECT_EQ(caller.Call(op::kGetFirst, length, 30, 0), 22);
    EXPECT_EQ(caller.Get(caller.data_, 64), Bytes(64, 0xAA));
    // With 60 offered, 48 are written and reported, and the 16 marker bytes behind them survive.
    length = 60;
    ASSERT_EQ(caller.Call(op::kGetFirst, length, 30, 0), 0);
    EXPECT_EQ(length, 48);
    Bytes after = caller.Get(caller.data_, 64);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 48), Customer("JONES"));
    EXPECT_EQ(Bytes(after.begin() + 48, after.end()), Bytes(16, 0xAA));
}

TEST_F(RecordManagerTest, TheStatusGoesWhereTheBlockSaidEvenWhenTheCallOverwritesTheBlock) {
    // Open clears the position block; here the block lies inside it, status address and all.
    ASSERT_EQ(CreateCustomerFile(), 0);
    caller.Put(caller.key_, ToBytes(file));
    machine.memory().Write16({0, 0}, 0x1234);  // interrupt vector 0, where a zeroed address points
    // Seven paragraphs back is 112 bytes, plus 12 gives 100 before the block. The 128-byte
    // position block therefore covers the parameter block's first 28 bytes.
    caller.position_ = {static_cast<uint16_t>(caller.block_.segment - 7), 12};  // 100 bytes before
    uint16_t length = 0;
    ASSERT_EQ(caller.position_.Linear() + 100, caller.block_.Linear());
    EXPECT_EQ(caller.Call(op::kOpen, length, static_cast<uint8_t>(file.size()), 0), 0);
    // A status address read again after the clearing would be 0:0, and the status would land on
    // this marker.
    EXPECT_EQ(machine.memory().Read16({0, 0}), 0x1234);
}

}  // namespace
}  // namespace vex::recmgr
