/*
 * Sends operations to the record manager through the shared Btrieve variables: each step sets
 * them, makes the call and lets the status window judge the result, which may end the program by
 * an exception. RecordManagerCheck comes first, as it puts the blank position block into
 * SavedPosBlock. StoreCustomer then carries that block from the Open to the Insert to the Close,
 * so that all three work on the same open file. RecordManagerTest repeats StoreCustomer until the
 * customer is dealt with or the entry is abandoned.
 */
#include "programs/vexdemo/record_manager_actions.h"

#include <string>

#include "programs/vexdemo/customer_entry.h"
#include "vex/btrieve/customer_file.h"
#include "vex/dos/exit_notes.h"
#include "vex/dos/program_end.h"

namespace vex::demo {

using namespace btrieve;

RecordManagerActions::RecordManagerActions(Library& lib, Frame& frame, Btrieve& btrieve,
                                           BtrieveStatus& status)
    : SavedPosBlock(lib.machine), lib_(lib), frame_(frame), btrieve_(btrieve), status_(status) {}

void RecordManagerActions::Call(pc::Address data_buffer) {
    Btrieve& b = btrieve_;
    b.BtrieveCall(b.BtrOp, b.BtrStatus, b.BtrPosBlock, data_buffer, b.BtrDataLen, b.BtrKeyBuf,
                  b.BtrKeyNum);
}

void RecordManagerActions::ShowStatus() {
    try {
        status_.ShowBtrieveStatus();
    } catch (const dos::ProgramEnd&) {
        // An unset std::function would throw when called, so it is tested first. The ProgramEnd is
        // rethrown below in every case: the advice only adds a line to the ending.
        if (advice) {
            if (std::string line = advice(btrieve_.BtrOp, btrieve_.BtrStatus); !line.empty())
                dos::LeaveExitNote(std::move(line));
        }
        throw;
    }
}

void RecordManagerActions::RecordManagerCheck() {
    Btrieve& b = btrieve_;
    b.BtrPosBlock = std::string(kPositionBlockSize, ' ');
    SavedPosBlock = b.BtrPosBlock;
    b.BtrKeyBuf = std::string(50, ' ');
    b.BtrOp = op::kVersion;
    ByteString empty(lib_.machine);
    Call(empty.address());
    ShowStatus();
}

void RecordManagerActions::RecordManagerTest() {
    std::optional<CustomerValues> entry = CustomerEntry(lib_, frame_);
    while (entry && !StoreCustomer(*entry)) {
        ShowFileInUse();
        entry = ResumeCustomerEntry(lib_);
    }
}

bool RecordManagerActions::StoreCustomer(const CustomerValues& entry) {
    const auto in_use = [](int status) {
        return status == kStatusRecordInUse || status == kStatusFileInUse;
    };
    // The channel is opened on NUL for the sake of its record buffer, which serves as the data
    // buffer of all three calls; record is laid over the same memory.
    lib_.channels.Open(kWorkAreaChannel, "NUL", dos::Mode::Random, kWorkAreaSize);
    pc::Address BtrWorkArea = lib_.channels.RecordBuffer(kWorkAreaChannel);
    CustomerRecord record(lib_.machine.memory(), BtrWorkArea);

    Btrieve& b = btrieve_;
    b.BtrOp = op::kOpen;
    b.BtrStatus = 0;
    b.BtrDataLen = kWorkAreaSize;
    b.BtrKeyBuf = std::string(kCustomerFileName) + std::string(42, ' ');
    b.BtrPosBlock = SavedPosBlock;
    Call(BtrWorkArea);
    ShowStatus();
    SavedPosBlock = b.BtrPosBlock;
    if (in_use(b.BtrStatus)) {  // nothing is open
        // The channel must be given back on this way out too, because the next attempt opens the
        // same number again.
        lib_.channels.Close(kWorkAreaChannel);
        return false;
    }

    record.Fill(entry.name, entry.phone, entry.reference);

    b.BtrOp = op::kInsert;
    b.BtrKeyBuf = std::string(30, ' ');
    b.BtrStatus = 0;
    b.BtrDataLen = kCustomerRecordSize;
    b.BtrKeyNum = 0;
    b.BtrPosBlock = SavedPosBlock;
    Call(BtrWorkArea);
    ShowStatus();
    SavedPosBlock = b.BtrPosBlock;
    // Taken before the Close, which overwrites BtrStatus. A duplicate name (5) counts as stored
    // here, so the caller's loop ends.
    const bool stored = !in_use(b.BtrStatus);

    b.BtrOp = op::kClose;
    b.BtrPosBlock = SavedPosBlock;
    Call(BtrWorkArea);
    ShowStatus();

    lib_.channels.Close(kWorkAreaChannel);
    return stored;
}

void RecordManagerActions::ShowFileInUse() {
    console::Boxes& boxes = lib_.boxes;
    boxes.BoxRow = 14;
    boxes.BoxColumn = 26;
    boxes.BoxLevel = 2;
    boxes.BoxHeight = 3;
    boxes.BoxWidth = 30;
    boxes.DrawBox();
    // The 26 characters fill columns 28 to 53, leaving a blank and the border on either side.
    lib_.console.Locate(15, 28);
    lib_.console.PrintText("Customer File in Use......");
    lib_.console.Beep();
    lib_.prompts.WaitKey();
    boxes.RemoveBox();
}

}  // namespace vex::demo
