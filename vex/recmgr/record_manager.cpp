/*
 * Connects a machine's interrupt to the engine. Install binds a handler that passes each interrupt
 * to Serve, which decodes the caller's block into a Request over machine memory and writes the
 * outcome back. machine_ is null while nothing is bound, so Uninstall can run repeatedly.
 */
#include "vex/recmgr/record_manager.h"

namespace vex::recmgr {

RecordManager::RecordManager(std::unique_ptr<Storage> storage)
    : engine_(storage ? std::move(storage) : MakeStorage()) {}

RecordManager::~RecordManager() {
    Uninstall();
}

void RecordManager::Install(pc::Machine& machine) {
    Uninstall();
    machine_ = &machine;
    machine.Bind(kEntry, [this](pc::Machine& m, pc::Registers& r) { Serve(m, r); });
    machine.SetVector(kInterrupt, kEntry);
}

void RecordManager::Uninstall() {
    if (!machine_) return;
    machine_->Unbind(kEntry);
    // A vector that has since been pointed elsewhere is left as it is.
    if (machine_->Vector(kInterrupt) == kEntry) machine_->SetVector(kInterrupt, {});
    machine_ = nullptr;
}

void RecordManager::Serve(pc::Machine& machine, pc::Registers& registers) {
    pc::Memory& memory = machine.memory();
    const pc::Address block{registers.ds, registers.dx};
    if (memory.Read16(block + 26) != kInterfaceId) return;

    Request request;
    request.operation = memory.Read16(block + 14);
    request.data_length = memory.Read16(block + 4);
    // Signed, so a byte of FFh becomes key number -1.
    request.key_number = static_cast<int8_t>(memory.Read8(block + 21));
    const uint8_t key_length = memory.Read8(block + 20);
    // Taken now: the operation may rewrite the block itself when a buffer overlaps it.
    const pc::Address status_word = memory.ReadFar(block + 22);

    std::span<uint8_t> data = memory.Bytes(memory.ReadFar(block + 0), request.data_length);
    std::span<uint8_t> key = memory.Bytes(memory.ReadFar(block + 16), key_length);
    std::span<uint8_t> position = memory.Bytes(memory.ReadFar(block + 10), kPositionBlockSize);
    request.data = data;
    request.key = key;
    request.position = position;

    Status status;
    // A span shorter than asked stops the call before the engine runs; data is tested first, so
    // its status wins when both fail.
    if (data.size() != request.data_length) {
        status = Status::kDataBufferLength;
    } else if (key.size() != key_length) {
        status = Status::kKeyBufferTooShort;
    } else {  // a position block past the end of memory is too short: the engine says 23
        status = engine_.Call(request);
    }
    // After a failed length check this writes back the offered length unchanged.
    memory.Write16(block + 4, request.data_length);
    memory.Write16(status_word, Code(status));
}

}  // namespace vex::recmgr
