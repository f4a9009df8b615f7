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
    if (!entry) return;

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

    record.Fill(entry->name, entry->phone, entry->reference);

    b.BtrOp = op::kInsert;
    b.BtrKeyBuf = std::string(30, ' ');
    b.BtrStatus = 0;
    b.BtrDataLen = kCustomerRecordSize;
    b.BtrKeyNum = 0;
    b.BtrPosBlock = SavedPosBlock;
    Call(BtrWorkArea);
    ShowStatus();
    SavedPosBlock = b.BtrPosBlock;

    b.BtrOp = op::kClose;
    b.BtrPosBlock = SavedPosBlock;
    Call(BtrWorkArea);
    ShowStatus();

    lib_.channels.Close(kWorkAreaChannel);
}

}  // namespace vex::demo
