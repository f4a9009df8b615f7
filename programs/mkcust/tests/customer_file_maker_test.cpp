/*
 * These tests run the maker against a fake record manager: a handler bound at kEngine and reached
 * through vector 0x7B. Each call copies the parameter block, and the buffers it points to, into
 * the fixture's strings and then writes back whatever status the test put in answer. A test
 * therefore sets answer, runs MakeCustomerFile, and checks both what was asked and what reached
 * the screen. The call counter runs on through a whole test, also across the cases of a loop.
 */
#include "programs/mkcust/customer_file_maker.h"

#include <gtest/gtest.h>

#include <string>

#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/pc/headless.h"

namespace vex::mkcust {
namespace {

constexpr pc::Address kEngine{0x0300, 0x0033};

struct CustomerFileMakerTest : ::testing::Test {
    // The machine comes first because the members below are constructed over it, in the order they
    // are declared.
    pc::TestMachine m;
    dos::DosServices dos{m};
    console::Console con{m};
    dos::Channels channels{m};
    btrieve::Btrieve btr{m};
    btrieve::BtrieveStatus window{con, btr};
    CustomerFileMaker maker{con, channels, btr, window};

    int16_t answer = 0;
    int calls = 0;
    std::string block, key, data, position;

    std::string Read(pc::Address a, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char(m.memory().Read8(a + i));
        return s;
    }
    // The handler finds the 28-byte block at DS:DX and follows its far pointers: data at offset 0
    // with a 16-bit length at 4, the 128-byte position block at 10, the key at 16 with an 8-bit
    // length at 20, and the status word at 22. Everything is copied during the call, so the tests
    // don't depend on the caller's buffers afterwards.
    void SetUp() override {
        m.Bind(kEngine, [this](pc::Machine&, pc::Registers& r) {
            pc::Memory& mem = m.memory();
            pc::Address at{r.ds, r.dx};
            ++calls;
            block = Read(at, 28);
            key = Read(mem.ReadFar(at + 16), mem.Read8(at + 20));
            data = Read(mem.ReadFar(at), mem.Read16(at + 4));
            position = Read(mem.ReadFar(at + 10), 128);
            mem.Write16(mem.ReadFar(at + 22), static_cast<uint16_t>(answer));
        });
        m.SetVector(0x7B, kEngine);
        con.Locate(4, 1);  // where the shell left the cursor
    }
};

TEST_F(CustomerFileMakerTest, OneCreateWithTheFileSpecificationAndTheBareName) {
    EXPECT_EQ(maker.MakeCustomerFile(), 0);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(block[14], 14) << "Create";
    EXPECT_EQ(uint8_t(block[20]), 12) << "key length";
    EXPECT_EQ(uint8_t(block[21]), 0xFF) << "key number -1";
    EXPECT_EQ(key, "CUSTOMER.MAS");
    EXPECT_EQ(position, std::string(128, ' '));
    ASSERT_EQ(data.size(), 185u);
    // The explicit length keeps the zero bytes; without it the string would end after \x30. Read
    // as little-endian words, the eight bytes are 48, 1536, 1 and 0.
    EXPECT_EQ(data.substr(0, 8), std::string("\x30\x00\x00\x06\x01\x00\x00\x00", 8));
    EXPECT_EQ(data.substr(16, 6), std::string("\x01\x00\x1E\x00\x02\x00", 6));
    EXPECT_FALSE(channels.IsOpen(1)) << "all files are closed at the end";
}

TEST_F(CustomerFileMakerTest, EachOutcomeHasItsLineAndExitStatus) {
    struct Case {
        int16_t status;
        int exit_status;
        std::string line;
    } cases[] = {
        {0, 0, "CUSTOMER.MAS file has been successfully created."},
        {59, 4, "CUSTOMER.MAS File already exist....operation aborted."},
        {84, 3, "CUSTOMER.MAS was not created: status 84."},
    };
    for (const Case& c : cases) {
        answer = c.status;
        // The machine is shared by all the cases, so the line of the previous case has to go
        // before the cursor returns to row 4.
        con.ClearScreen();
        con.Locate(4, 1);
        EXPECT_EQ(maker.MakeCustomerFile(), c.exit_status) << c.status;
        // Row gives the full 80 columns, so the padding also proves that nothing follows the
        // message.
        EXPECT_EQ(m.Row(4), c.line + std::string(80 - c.line.size(), ' ')) << c.status;
        EXPECT_EQ(con.CurrentRow(), 5) << "on a line of its own";
        EXPECT_EQ(con.CurrentColumn(), 1);
        EXPECT_EQ(m.Row(10), std::string(80, ' ')) << "no window";
    }
}

TEST_F(CustomerFileMakerTest, ErrorStatusEndsInTheWindowWithNothingPrinted) {
    struct Case {
        bool loaded;
        int16_t status;
        std::string numbers;
    } cases[] = {{false, 0, " 20   14  -1 "}, {true, 2, " 2   14  -1 "}};
    for (const Case& c : cases) {
        // An empty vector stands for a record manager that is not loaded. The window must then
        // show status 20 although answer is 0, since the handler is never reached.
        if (!c.loaded) m.SetVector(0x7B, {});
        answer = c.status;
        try {
            maker.MakeCustomerFile();
            ADD_FAILURE() << "the program goes on";
        } catch (const dos::ProgramEnd& end) {
            EXPECT_EQ(end.status, dos::exit_status::kRecordManager);
        }
        EXPECT_EQ(m.Text(14, 11, c.numbers.size()), c.numbers);
        EXPECT_EQ(m.Row(4), std::string(80, ' '));
        // The exception cut MakeCustomerFile short, so the channels are closed and the vector is
        // put back here to give the next case a fresh start.
        channels.CloseAll();
        m.SetVector(0x7B, kEngine);
    }
    // Of the two cases, just the loaded one reaches the handler.
    EXPECT_EQ(calls, 1) << "nothing is asked without the record manager";
}

}  // namespace
}  // namespace vex::mkcust
