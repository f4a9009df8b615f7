/*
 * Runs calls against recording handlers bound to interrupts 7Bh, 2Fh and 7Fh on a headless
 * machine. Each handler first takes a snapshot of the registers, the parameter block and the
 * critical-error vector, then answers from settings the test has chosen. The tests compare those
 * snapshots, and the caller's variables afterwards, with what the call should have sent and
 * brought back. The fixture starts in single-user form with the record manager loaded; tests
 * change vectors, DOS version or answers from there.
 */
#include "vex/btrieve/btrieve_call.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "vex/dos/int21.h"
#include "vex/pc/headless.h"

namespace vex::btrieve {
namespace {

// The offset must equal kRecordManagerOffset, or the call would take the record manager as not
// loaded.
constexpr pc::Address kEngine{0x0300, 0x0033};
constexpr pc::Address kMultiplex{0x0310, 0x0000};
constexpr pc::Address kWait{0x0320, 0x0000};

// What a handler saw on one interrupt.
struct Seen {
    pc::Registers regs;
    // A copy of the block's bytes, not its address, because the handler and later calls change the
    // block in place.
    std::array<uint8_t, kParamBlockSize> block{};
    pc::Address critical_error_vector;
};

// The machine is declared first because the members after it are built on it and must be destroyed
// before it.
struct BtrieveCallTest : ::testing::Test {
    pc::TestMachine m;
    dos::DosServices dos{m};
    Btrieve btr{m};
    ByteString data{m, std::string(185, ' ')};

    std::vector<Seen> engine_calls, multiplex_calls, wait_calls;
    // What the recording record manager answers.
    int16_t answer_status = 0;
    int answer_length = -1;  // -1: leave the data length as offered
    // The multi-user form: AB00h answers 'M' when on; requests are busy this many times.
    bool multi_user = false;
    int busy_answers = 0;
    uint16_t process_id = 0x0042;

    // Handlers call this before Serve, which may overwrite the data length, so the snapshot shows
    // the block as offered. On the first AB00h probe DS:DX does not yet point at the block, so
    // only the registers of that snapshot are meaningful.
    Seen Record(const pc::Registers& r) {
        Seen s{r, {}, m.memory().ReadFar(kCriticalErrorVector)};
        pc::Address at{r.ds, r.dx};
        for (int i = 0; i < kParamBlockSize; ++i)
            s.block[i] = m.memory().Read8(at + i);
        return s;
    }
    void Serve(const pc::Registers& r) {
        pc::Address at{r.ds, r.dx};
        // The status goes through the far pointer found in the block, as the real record manager
        // would send it. BtrStatus therefore changes only if the call stored the right address.
        m.memory().Write16(m.memory().ReadFar(at + block::kStatus),
                           static_cast<uint16_t>(answer_status));
        if (answer_length >= 0)
            m.memory().Write16(at + block::kDataLength, static_cast<uint16_t>(answer_length));
    }

    void SetUp() override {
        m.Bind(kEngine, [this](pc::Machine&, pc::Registers& r) {
            engine_calls.push_back(Record(r));
            Serve(r);
        });
        m.SetVector(0x7B, kEngine);
        m.Bind(kMultiplex, [this](pc::Machine&, pc::Registers& r) {
            multiplex_calls.push_back(Record(r));
            if (r.ax == 0xAB00) {
                r.set_al(multi_user ? 'M' : 0);
                // A marker in BX lets a test tell what the probe left there from a process id.
                r.bx = 0x5555;
            } else if (busy_answers > 0) {
                // A busy answer skips Serve, so the status and length stay untouched until a
                // request is accepted.
                --busy_answers;
                r.set_al(1);
            } else {
                Serve(r);
                if (r.ax == 0xAB01) r.bx = process_id;
                r.set_al(0);
            }
        });
        m.SetVector(0x2F, kMultiplex);
        m.Bind(kWait, [this](pc::Machine&, pc::Registers& r) { wait_calls.push_back(Record(r)); });
        m.SetVector(0x7F, kWait);
        // The two vectors differ in both words, so a test can tell which one is in force at a
        // given moment.
        m.memory().WriteFar(kCriticalErrorVector, {0x1111, 0x2222});
        m.memory().WriteFar(kCriticalErrorSave, {0x3333, 0x4444});

        btr.BtrPosBlock = std::string(128, ' ');
        btr.BtrKeyBuf = std::string(50, ' ');
    }

    void Call() {
        btr.BtrieveCall(btr.BtrOp, btr.BtrStatus, btr.BtrPosBlock, data.address(), btr.BtrDataLen,
                        btr.BtrKeyBuf, btr.BtrKeyNum);
    }
    int AB00Probes() const {
        int n = 0;
        for (const Seen& s : multiplex_calls)
            n += s.regs.ax == 0xAB00;
        return n;
    }
};

// Words lie in the block low byte first.
uint16_t Word16(const Seen& s, int at) {
    return s.block[at] | (s.block[at + 1] << 8);
}
// A far pointer is stored offset first and segment second, while pc::Address takes the segment
// first.
pc::Address Far(const Seen& s, int at) {
    return {Word16(s, at + 2), Word16(s, at)};
}

TEST_F(BtrieveCallTest, TheBlockCarriesEachCallSitesValues) {
    // The last two columns are the bytes that the combined key word should give. Open's key is 12
    // + 42 = 54 bytes, hence 36h with key number 0.
    struct Case {
        const char* site;
        int16_t op;
        std::string key;
        int16_t key_num;
        int16_t data_len;
        uint8_t key_length_byte, key_number_byte;
    } cases[] = {
        {"Version", 26, std::string(50, ' '), 0, 0, 50, 0x00},
        {"Open", 0, "CUSTOMER.MAS" + std::string(42, ' '), 0, 185, 0x36, 0x00},
        {"Insert", 2, std::string(30, ' '), 0, 48, 30, 0x00},
        {"Create", 14, "CUSTOMER.MAS", -1, 185, 0x0C, 0xFF},
    };
    for (const Case& c : cases) {
        engine_calls.clear();
        btr.BtrOp = c.op;
        btr.BtrKeyBuf = c.key;
        btr.BtrKeyNum = c.key_num;
        btr.BtrDataLen = c.data_len;
        Call();
        // The probe in the first case goes to interrupt 2Fh, so even then exactly one request
        // reaches 7Bh.
        ASSERT_EQ(engine_calls.size(), 1u) << c.site;
        const Seen& s = engine_calls[0];
        EXPECT_EQ(Far(s, block::kDataBuffer), data.address()) << c.site;
        EXPECT_EQ(Word16(s, block::kDataLength), c.data_len) << c.site;
        EXPECT_EQ(Far(s, block::kPositionBlock), btr.BtrPosBlock.address()) << c.site;
        EXPECT_EQ(Far(s, block::kFileControl), btr.BtrPosBlock.address() + 38) << c.site;
        EXPECT_EQ(Far(s, block::kFileControl).segment, btr.BtrPosBlock.address().segment);
        EXPECT_EQ(Word16(s, block::kOperation), c.op) << c.site;
        EXPECT_EQ(Far(s, block::kKeyBuffer), btr.BtrKeyBuf.address()) << c.site;
        EXPECT_EQ(s.block[block::kKeyLength], c.key_length_byte) << c.site;
        EXPECT_EQ(s.block[block::kKeyNumber], c.key_number_byte) << c.site;
        EXPECT_EQ(Far(s, block::kStatus), btr.BtrStatus.address()) << c.site;
        // The interface id 6176h appears low byte first.
        EXPECT_EQ(s.block[26], 0x76) << c.site;
        EXPECT_EQ(s.block[27], 0x61) << c.site;
    }
}

TEST_F(BtrieveCallTest, StatusArrivesInPlaceAndTheLengthComesBackWhateverTheStatus) {
    struct Case {
        int16_t status;
        int length;
    } cases[] = {{0, 48}, {22, 7}, {12, 0}, {2, 185}};
    for (const Case& c : cases) {
        answer_status = c.status;
        answer_length = c.length;
        // 99 is none of the answers, so a matching status proves that this call wrote it. The
        // length is reset as well, because the previous case replaced it.
        btr.BtrStatus = 99;
        btr.BtrDataLen = 185;
        Call();
        EXPECT_EQ(btr.BtrStatus, c.status);
        EXPECT_EQ(btr.BtrDataLen, c.length) << "status " << c.status;
    }
}

TEST_F(BtrieveCallTest, PositionBlockOfAtLeast128BytesIsPassedAShorterOneIs23) {
    struct Case {
        int length;
        int16_t status;
        size_t engine_calls;
    } cases[] = {{128, 0, 1}, {129, 0, 1}, {400, 0, 1}, {127, 23, 0}, {0, 23, 0}};
    // The lengths lie on both sides of the 128 limit. An accepted block brings back length 3; at
    // 127 or 0 the call returns before any request and 185 stays.
    for (const Case& c : cases) {
        engine_calls.clear();
        btr.BtrPosBlock = std::string(c.length, ' ');
        btr.BtrDataLen = 185;
        answer_length = 3;
        Call();
        EXPECT_EQ(btr.BtrStatus, c.status) << c.length;
        EXPECT_EQ(engine_calls.size(), c.engine_calls) << c.length;
        EXPECT_EQ(btr.BtrDataLen, c.engine_calls ? 3 : 185) << c.length;
    }
}

TEST_F(BtrieveCallTest, WithoutTheRecordManagerEveryCallIs20AndNothingIsAsked) {
    struct Case {
        const char* what;
        // The second vector is one byte off the expected offset 0033h, in the same segment as the
        // working one, so only the offset can make it fail.
        pc::Address vector;
    } cases[] = {{"empty vector", {0, 0}}, {"other offset", {0x0300, 0x0034}}};
    for (const Case& c : cases) {
        // A handler is bound even at the wrong address, so an interrupt raised by mistake would be
        // recorded.
        m.Bind(c.vector,
               [this](pc::Machine&, pc::Registers& r) { engine_calls.push_back(Record(r)); });
        m.SetVector(0x7B, c.vector);
        for (int16_t op : {26, 14, 0}) {
            btr.BtrOp = op;
            btr.BtrDataLen = 185;
            Call();
            EXPECT_EQ(btr.BtrStatus, 20) << c.what;
            EXPECT_EQ(btr.BtrDataLen, 185) << c.what;
        }
        EXPECT_TRUE(engine_calls.empty()) << c.what;
        EXPECT_TRUE(multiplex_calls.empty()) << c.what;
        EXPECT_EQ(btr.BtrProbed, 0) << c.what;
        m.Unbind(c.vector);
    }
    // Loaded later: the DOS version and multi-user test is made on the first call that finds it.
    m.SetVector(0x7B, kEngine);
    // The first call finds the record manager and probes; the second must reuse the result, so two
    // requests go with one probe.
    Call();
    Call();
    EXPECT_EQ(btr.BtrProbed, 1);
    EXPECT_EQ(AB00Probes(), 1);
    EXPECT_EQ(engine_calls.size(), 2u);
}

TEST_F(BtrieveCallTest, CriticalErrorVectorIsTheSavedOneDuringTheCallAndRestoredAfter) {
    Call();
    ASSERT_EQ(engine_calls.size(), 1u);
    EXPECT_EQ(engine_calls[0].critical_error_vector, pc::Address(0x3333, 0x4444));
    EXPECT_EQ(m.memory().ReadFar(kCriticalErrorVector), pc::Address(0x1111, 0x2222));

    btr.BtrPosBlock = std::string(10, ' ');  // the 23 way out
    Call();
    EXPECT_EQ(btr.BtrStatus, 23);
    EXPECT_EQ(m.memory().ReadFar(kCriticalErrorVector), pc::Address(0x1111, 0x2222));

    // The position block is still too short here, yet the status is 20, because the loaded test
    // comes before the length check.
    m.SetVector(0x7B, {0, 0});  // the 20 way out
    Call();
    EXPECT_EQ(btr.BtrStatus, 20);
    EXPECT_EQ(m.memory().ReadFar(kCriticalErrorVector), pc::Address(0x1111, 0x2222));
    EXPECT_EQ(m.memory().ReadFar(kCriticalErrorSave), pc::Address(0x3333, 0x4444));
}

TEST_F(BtrieveCallTest, AFailingHandlerStillGetsTheVectorBackAndLeavesNoMemoryTaken) {
    Call();  // the probe is done
    // Measured after a complete call, so the count already includes the parameter block, which the
    // constructor allocates and later calls reuse.
    uint32_t free_before = m.arena().FreeBytes();
    m.Bind(kEngine, [](pc::Machine&, pc::Registers&) { throw std::runtime_error("gone"); });
    // The exception passes through BtrieveCall, and the guard's destructor puts the vector back
    // during unwinding.
    EXPECT_THROW(Call(), std::runtime_error);
    EXPECT_EQ(m.memory().ReadFar(kCriticalErrorVector), pc::Address(0x1111, 0x2222));
    EXPECT_EQ(m.arena().FreeBytes(), free_before);
}

TEST_F(BtrieveCallTest, SingleUserUnderDos3AndLaterUses7B) {
    for (uint8_t major : {3, 5, 7}) {
        // A fresh object for each version is needed because the probe runs once per object; the
        // fixture's own would keep its first result.
        Btrieve fresh(m);
        fresh.BtrPosBlock = std::string(128, ' ');
        multiplex_calls.clear();
        engine_calls.clear();
        dos.SetVersion(major, 0);
        for (int i = 0; i < 3; ++i)
            fresh.BtrieveCall(fresh.BtrOp, fresh.BtrStatus, fresh.BtrPosBlock, data.address(),
                              fresh.BtrDataLen, fresh.BtrKeyBuf, fresh.BtrKeyNum);
        EXPECT_EQ(AB00Probes(), 1) << int(major);
        EXPECT_EQ(multiplex_calls.size(), 1u) << int(major);
        EXPECT_EQ(fresh.BtrMultiUser, 0);
        EXPECT_EQ(engine_calls.size(), 3u);
    }
}

TEST_F(BtrieveCallTest, UnderDos2TheMultiplexIsNeverAsked) {
    dos.SetVersion(2, 11);
    // The multiplex would answer 'M' if asked, so only the version test can keep the call in
    // single-user form.
    multi_user = true;
    Call();
    Call();
    EXPECT_EQ(btr.BtrProbed, 1);
    EXPECT_EQ(btr.BtrMultiUser, 0);
    EXPECT_TRUE(multiplex_calls.empty());
    EXPECT_EQ(engine_calls.size(), 2u);
}

TEST_F(BtrieveCallTest, MultiUserLoopWaitsOnBusyAndKeepsTheProcessId) {
    multi_user = true;
    busy_answers = 2;
    btr.BtrOp = 2;
    // The status arrives through the multiplex handler, which serves the request itself; interrupt
    // 7Bh is not raised at all.
    answer_status = 5;
    Call();
    EXPECT_EQ(btr.BtrMultiUser, 1);
    EXPECT_TRUE(engine_calls.empty());
    ASSERT_EQ(multiplex_calls.size(), 4u);  // the probe, two busy answers, the served request
    EXPECT_EQ(multiplex_calls[0].regs.ax, 0xAB00);
    for (int i = 1; i <= 3; ++i) {
        const Seen& s = multiplex_calls[i];
        EXPECT_EQ(s.regs.ax, 0xAB01) << i;
        EXPECT_EQ(Word16(s, block::kOperation), 2) << "DS:DX carries the block, attempt " << i;
        EXPECT_EQ(Word16(s, block::kInterface), kInterfaceId) << i;
    }
    EXPECT_EQ(multiplex_calls[1].regs.bx, 0x5555) << "BX keeps what the probe left";
    // One wait follows each busy answer and none follows the accepted request: two busy answers,
    // two waits.
    ASSERT_EQ(wait_calls.size(), 2u);
    for (const Seen& w : wait_calls)
        EXPECT_EQ(w.regs.ax, 0x0200);
    EXPECT_EQ(m.headless().waited_ticks(), 0u) << "a resident 7Fh does the waiting";
    EXPECT_EQ(btr.BtrProcessId, 0x0042);
    EXPECT_EQ(btr.BtrStatus, 5);

    multiplex_calls.clear();
    process_id = 0x0777;  // a later answer's BX is not taken
    Call();
    // One request, because BtrMultiUser is kept and no probe is repeated, and the busy answers are
    // used up.
    ASSERT_EQ(multiplex_calls.size(), 1u);
    EXPECT_EQ(multiplex_calls[0].regs.ax, 0xAB02);
    EXPECT_EQ(multiplex_calls[0].regs.bx, 0x0042);
    EXPECT_EQ(btr.BtrProcessId, 0x0042);
}

TEST_F(BtrieveCallTest, BusyWithNothingOn7FWaitsATickPerAttemptInsteadOfSpinning) {
    // With an empty vector the call counts ticks itself: three busy answers give three ticks, and
    // the fourth request is served.
    m.SetVector(0x7F, {0, 0});
    multi_user = true;
    busy_answers = 3;
    Call();
    EXPECT_EQ(btr.BtrProcessId, 0x0042);
    EXPECT_EQ(m.headless().waited_ticks(), 3u);
}

}  // namespace
}  // namespace vex::btrieve
