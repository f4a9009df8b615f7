#include "programs/vexdemo/record_manager_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/pc/headless.h"

namespace vex::demo {
namespace {

using pc::key::Extended;
const std::string kEsc = "\x1b", kF10 = Extended(68);

// Any address works as long as the routine is bound to it and the interrupt vector points there,
// which `SetUp` does.
constexpr pc::Address kEngine{0x0300, 0x0033};

// One request as the recording record manager saw it.
struct Request {
    int op;
    std::string key;
    std::string data;  // the bytes offered at the data buffer
    pc::Address data_address;
    std::string position;
};

struct RecordManagerTest : ::testing::Test {
    pc::TestMachine m;
    dos::DosServices dos{m};
    Library lib{m};
    Frame frame{lib, VexdemoVariant()};
    btrieve::Btrieve btr{m};
    btrieve::BtrieveStatus window{lib.console, btr};
    RecordManagerActions actions{lib, frame, btr, window};

    std::vector<Request> requests;
    std::map<int, int16_t> answer;                      // status by operation; 0 when not given
    // Lets an operation fail at first and succeed when it is repeated, which a single entry in
    // `answer` cannot express.
    std::map<int, std::vector<int16_t>> first_answers;  // taken before `answer`, in order

    std::string Read(pc::Address a, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char(m.memory().Read8(a + i));
        return s;
    }
    void SetUp() override {
        m.Bind(kEngine, [this](pc::Machine&, pc::Registers& r) {
            pc::Memory& mem = m.memory();
            // DS:DX points at the request block. The offsets read below are 0 for the far pointer
            // to the data, 4 for its length, 10 for the position block, 14 for the operation, 16
            // and 20 for the key and its length, and 22 for the far pointer to the status word.
            pc::Address block{r.ds, r.dx};
            Request q;
            q.op = mem.Read16(block + 14);
            q.key = Read(mem.ReadFar(block + 16), mem.Read8(block + 20));
            q.data_address = mem.ReadFar(block);
            q.data = Read(q.data_address, mem.Read16(block + 4));
            pc::Address pos = mem.ReadFar(block + 10);
            // The position block is copied before the mark is written, so a request shows what the
            // previous operation left there.
            q.position = Read(pos, 128);
            requests.push_back(q);
            // The engine leaves its mark in the position block: the operation that last used it.
            mem.Write8(pos, 'A' + q.op);
            // Indexing the map creates a missing entry as 0, so an operation without a script
            // succeeds.
            int16_t status = answer[q.op];
            if (std::vector<int16_t>& first = first_answers[q.op]; !first.empty()) {
                status = first.front();
                first.erase(first.begin());
            }
            mem.Write16(mem.ReadFar(block + 22), static_cast<uint16_t>(status));
        });
        m.SetVector(0x7B, kEngine);
    }
    // The program has made its start-up check.
    void Started() {
        // The check itself issues a request, which is dropped so that the tests count only what
        // follows.
        actions.RecordManagerCheck();
        requests.clear();
    }
    // The customer Jane Doe, (123) 456-7890, reference 42, accepted with F10.
    void TypeCustomer() {
        // No Enter follows the phone number: the tenth digit fills that field and the next keys
        // land in the reference.
        m.Type("Jane Doe\r1234567890");
        m.Type("42");
        m.Press({kF10});
    }
    // Returns the exit status if `f` ends the program and -1 if it simply returns. Other
    // exceptions pass through and fail the test.
    int EndStatus(auto&& f) {
        try {
            f();
        } catch (const dos::ProgramEnd& end) {
            return end.status;
        }
        return -1;
    }
};

TEST_F(RecordManagerTest, CheckAsksForTheVersionWithFreshBlocks) {
    actions.RecordManagerCheck();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].op, 26);
    EXPECT_EQ(requests[0].key, std::string(50, ' '));
    EXPECT_EQ(requests[0].data, "");
    EXPECT_EQ(requests[0].position, std::string(128, ' '));
    EXPECT_EQ(btr.BtrKeyNum, 0);
    EXPECT_EQ(actions.SavedPosBlock.str(), std::string(128, ' '));
}

TEST_F(RecordManagerTest, WithoutTheRecordManagerTheProgramEndsBeforeTheMenu) {
    // A null vector means no engine is resident, so the check has to fail without raising the
    // interrupt, and `requests` stays empty.
    m.SetVector(0x7B, {0, 0});
    frame.startup_check = [&] { actions.RecordManagerCheck(); };
    EXPECT_EQ(EndStatus([&] { frame.Run(); }), dos::exit_status::kRecordManager);
    EXPECT_EQ(m.Text(12, 11, 20), "BTreive set-up Error");
    // The second number is the operation that failed, 26 here and 0 for the Open in the missing
    // file test.
    EXPECT_EQ(m.Text(14, 11, 13), " 20   26   0 ");
    EXPECT_EQ(m.Row(2), std::string(80, ' ')) << "no title, no menu";
    EXPECT_EQ(m.Row(13).substr(0, 9) + m.Row(13).substr(31), std::string(58, ' '));
    EXPECT_TRUE(requests.empty());
}

TEST_F(RecordManagerTest, AcceptedEntryIsOpenedInsertedAndClosedInThatOrder) {
    Started();
    TypeCustomer();
    actions.RecordManagerTest();

    ASSERT_EQ(requests.size(), 3u);
    const Request &open = requests[0], &insert = requests[1], &close = requests[2];
    EXPECT_EQ(open.op, 0);
    EXPECT_EQ(open.key, "CUSTOMER.MAS" + std::string(42, ' '));
    EXPECT_EQ(open.data.size(), 185u);
    EXPECT_EQ(open.position, std::string(128, ' '));
    // The record is 48 bytes: the name padded to 30, ten digits of phone, and the reference
    // right-aligned in 8.
    const std::string record = "Jane Doe" + std::string(22, ' ') + "1234567890" + "      42";
    EXPECT_NE(open.data.substr(0, 48), record) << "the record is filled after the Open";

    EXPECT_EQ(insert.op, 2);
    EXPECT_EQ(insert.key, std::string(30, ' '));
    EXPECT_EQ(insert.data, record);
    EXPECT_EQ(insert.data_address, open.data_address);
    // The mark is 'A' plus the operation, so 'A' means the Open used the block last and, at the
    // Close, 'C' means the Insert did. A block that was reset in between would lose the mark.
    EXPECT_EQ(insert.position[0], 'A' + 0) << "the block the Open left";

    EXPECT_EQ(close.op, 1);
    EXPECT_EQ(close.key, std::string(30, ' '));
    EXPECT_EQ(close.data, record) << "the length the Insert left";
    EXPECT_EQ(close.position[0], 'A' + 2) << "the block the Insert left";
    EXPECT_EQ(btr.BtrKeyNum, 0);
    EXPECT_FALSE(lib.channels.IsOpen(1)) << "the work area is closed";
    EXPECT_EQ(actions.SavedPosBlock.str()[0], 'A' + 2);
}

TEST_F(RecordManagerTest, DuplicateNameIsExpectedAndTheCloseFollows) {
    Started();
    answer[2] = 5;
    TypeCustomer();
    actions.RecordManagerTest();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].op, 1);
    // The Close succeeded after the Insert returned 5, and its 0 is the status that remains.
    EXPECT_EQ(btr.BtrStatus, 0);
    EXPECT_EQ(m.Text(11, 30, 24), "Press F10 to Accept Data") << "no window over the screen";
}

TEST_F(RecordManagerTest, EscTouchesNoFile) {
    Started();
    m.Type("Jane");
    m.Press({kEsc});
    actions.RecordManagerTest();
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(lib.channels.IsOpen(1));
}

TEST_F(RecordManagerTest, MissingFileEndsTheProgramAtTheOpen) {
    Started();
    answer[0] = 12;
    TypeCustomer();
    EXPECT_EQ(EndStatus([&] { actions.RecordManagerTest(); }), dos::exit_status::kRecordManager);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(m.Text(12, 11, 12), "OPEN failure");
    EXPECT_EQ(m.Text(14, 11, 12), " 12   0   0 ");
}

// 84 or 85 means the file was locked by another program past the wait: the customer is not in
// it, the user is told, and the same values go again on the next F10.
TEST_F(RecordManagerTest, AFileInUseAtTheOpenOrTheInsertIsToldAndTheEntryIsSentAgain) {
    struct Case {
        int op;
        int16_t status;
        std::vector<int> calls;  // the operations issued, in order
    };
    // A refused Insert comes after a successful Open, so the file is closed before the retry: 0,
    // 2, 1 and then all three again. A refused Open leaves nothing to close, so the retry starts
    // at once with another 0.
    for (const Case& c : {Case{2, 84, {0, 2, 1, 0, 2, 1}}, Case{2, 85, {0, 2, 1, 0, 2, 1}},
                          Case{0, 85, {0, 0, 2, 1}}, Case{0, 84, {0, 0, 2, 1}}}) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " answers " << c.status);
        Started();
        first_answers[c.op] = {c.status};
        // The cases share one machine, so its beep count carries over and only the difference is
        // compared.
        const int beeps = m.beeps();
        TypeCustomer();
        // This key dismisses the box, and the F10 after it sends the entry again with nothing
        // retyped.
        m.Type("x");
        m.Press({kF10});
        actions.RecordManagerTest();
        std::vector<int> calls;
        std::vector<std::string> inserted;
        for (const Request& q : requests) {
            calls.push_back(q.op);
            if (q.op == 2) inserted.push_back(q.data);
        }
        EXPECT_EQ(calls, c.calls);
        const std::string record = "Jane Doe" + std::string(22, ' ') + "1234567890" + "      42";
        EXPECT_EQ(inserted.back(), record) << "what was typed the first time";
        EXPECT_EQ(m.beeps(), beeps + 1);
        EXPECT_FALSE(lib.channels.IsOpen(1));
        EXPECT_EQ(m.Text(15, 26, 30), std::string(30, ' ')) << "the box is gone";
    }
}

}  // namespace
}  // namespace vex::demo
