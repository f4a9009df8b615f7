/*
 * Issues one Btrieve Create for the customer file and turns its status into a printed line and an
 * exit status. The file's description is built in the record buffer of a channel opened on NUL, so
 * that channel stays open until the call is done.
 */
#include "programs/mkcust/customer_file_maker.h"

#include <string>

#include "vex/btrieve/customer_file.h"
#include "vex/dos/program_end.h"

namespace vex::mkcust {

int CustomerFileMaker::MakeCustomerFile() {
    using namespace btrieve;
    channels_.Open(kWorkAreaChannel, "NUL", dos::Mode::Random, kWorkAreaSize);
    pc::Address BtrWorkArea = channels_.RecordBuffer(kWorkAreaChannel);
    CustomerFileSpec spec(console_.machine().memory(), BtrWorkArea);
    spec.Fill();

    Btrieve& b = btrieve_;
    b.BtrOp = op::kCreate;
    b.BtrStatus = 0;
    b.BtrPosBlock = std::string(kPositionBlockSize, ' ');
    b.BtrDataLen = kWorkAreaSize;
    b.BtrKeyBuf = kCustomerFileName;
    // In a Btrieve Create, key number -1 means an existing file must not be replaced; the call
    // then answers status 59, handled below.
    b.BtrKeyNum = -1;
    b.BtrieveCall(b.BtrOp, b.BtrStatus, b.BtrPosBlock, BtrWorkArea, b.BtrDataLen, b.BtrKeyBuf,
                  b.BtrKeyNum);
    // This may end the program, in which case nothing below runs and main closes the channels.
    status_.ShowBtrieveStatus();

    int exit_status = dos::exit_status::kNormal;
    const int16_t status = b.BtrStatus;
    if (status == 59) {
        console_.PrintText("CUSTOMER.MAS File already exist....operation aborted.");
        exit_status = dos::exit_status::kFileExists;
    } else if (status == 0) {
        console_.PrintText("CUSTOMER.MAS file has been successfully created.");
    } else {
        console_.PrintText("CUSTOMER.MAS was not created: status " + std::to_string(status) + ".");
        exit_status = dos::exit_status::kRecordManager;
    }
    console_.EndLine();
    channels_.CloseAll();
    return exit_status;
}

}  // namespace vex::mkcust
