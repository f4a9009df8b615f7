/*
 * Keeps a program's variables in the machine's conventional memory, so the bytes there are the
 * only copy of a value and whatever is written to them from elsewhere shows at the next read. Word
 * and ByteString own their storage from constructor to destructor, so the machine must outlive
 * them. Field owns nothing and works on a buffer that must stay allocated while the field is in
 * use.
 */
#include "vex/btrieve/variables.h"

#include <algorithm>
#include <cstring>

namespace vex::btrieve {

Word::Word(pc::Machine& machine, int16_t value) : machine_(machine), address_(machine.Allocate(2)) {
    *this = value;
}

Word::~Word() {
    machine_.Free(address_);
}

Word& Word::operator=(int16_t value) {
    machine_.memory().Write16(address_, static_cast<uint16_t>(value));
    return *this;
}

Word::operator int16_t() const {
    return static_cast<int16_t>(machine_.memory().Read16(address_));
}

ByteString::ByteString(pc::Machine& machine, std::string_view value)
    : machine_(machine), address_(machine.Allocate(static_cast<uint32_t>(value.size()))) {
    Store(value);
}

ByteString::ByteString(const ByteString& other) : ByteString(other.machine_, other.str()) {}

ByteString::~ByteString() {
    machine_.Free(address_);
}

ByteString& ByteString::operator=(const ByteString& other) {
    if (this != &other) *this = other.str();
    return *this;
}

ByteString& ByteString::operator=(std::string_view value) {
    // A new length moves the string to another block, so an address taken before the assignment
    // must be fetched again; an equal length keeps the block and its address.
    if (value.size() != size_) {
        machine_.Free(address_);
        address_ = machine_.Allocate(static_cast<uint32_t>(value.size()));
    }
    Store(value);
    return *this;
}

void ByteString::Store(std::string_view value) {
    size_ = static_cast<uint16_t>(value.size());
    auto bytes = machine_.memory().Bytes(address_, size_);
    if (!bytes.empty()) std::memcpy(bytes.data(), value.data(), size_);
}

std::string ByteString::str() const {
    auto bytes = machine_.memory().Bytes(address_, size_);
    return {bytes.begin(), bytes.end()};
}

void Field::LSet(std::string_view value) {
    std::string text(value.substr(0, width_));
    text.resize(width_, ' ');
    Put(text);
}

// Excess is cut from the right here too: in a field of 5, "AB" becomes three blanks and AB, while
// "ABCDEFG" becomes ABCDE.
void Field::RSet(std::string_view value) {
    std::string_view cut = value.substr(0, width_);
    Put(std::string(width_ - cut.size(), ' ') + std::string(cut));
}

void Field::Put(std::string_view bytes) {
    size_t n = std::min<size_t>(bytes.size(), width_);
    // In one copy unless the field runs past its segment's end, where the offset wraps.
    if (address_.offset + n <= 0x10000) {
        auto to = memory_->Bytes(address_, n);
        if (to.size() == n) {
            if (n) std::memcpy(to.data(), bytes.data(), n);
            return;
        }
    }
    // Offset 0xFFFE with 4 bytes gives 0x10002, so those bytes are stored one at a time.
    for (size_t i = 0; i < n; ++i)
        memory_->Write8(address_ + static_cast<int>(i), static_cast<uint8_t>(bytes[i]));
}

std::string Field::str() const {
    std::string s;
    for (int i = 0; i < width_; ++i)
        s += static_cast<char>(memory_->Read8(address_ + i));
    return s;
}

std::string Mki(int16_t value) {
    // The unsigned copy makes the shift bring in zeros: -2 is 0xFFFE and gives the bytes FE, FF.
    auto v = static_cast<uint16_t>(value);
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

}  // namespace vex::btrieve
