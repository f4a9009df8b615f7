// Variables whose storage is in the machine's conventional memory, so that their real-mode
// address can be handed to the record manager, which reads and writes them in place.
//
// Word is a 16-bit signed integer variable; ByteString is a string variable: assigning a value
// gives it the value's length and bytes, and assigning one ByteString to another copies the bytes
// (the two never share storage). Field is a fixed-width text field laid over someone else's
// buffer, filled the way a program fills a record field: left-justified with blanks after, or
// right-justified with blanks before, cut to the width either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::btrieve {

// A 16-bit variable at a real-mode address.
class VEX_API Word {
  public:
    // Allocates the word in `machine`'s conventional memory (freed at destruction) and stores
    // `value`.
    explicit Word(pc::Machine& machine, int16_t value = 0);
    ~Word();
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

    // Stores and reads the value; address() is where it lives.
    Word& operator=(int16_t value);
    operator int16_t() const;
    pc::Address address() const { return address_; }

  private:
    pc::Machine& machine_;
    pc::Address address_;
};

// A string variable at a real-mode address.
class VEX_API ByteString {
  public:
    // Allocates the string in `machine`'s conventional memory, holding `value`; a copy has storage
    // of its own.
    explicit ByteString(pc::Machine& machine, std::string_view value = {});
    ByteString(const ByteString& other);
    ~ByteString();

    // Assigning gives the string the value's length and bytes, in storage of its own.
    ByteString& operator=(const ByteString& other);
    ByteString& operator=(std::string_view value);

    // The bytes, their number, and the address of the first.
    std::string str() const;
    uint16_t size() const { return size_; }
    // The first byte (a valid address also when the string is empty).
    pc::Address address() const { return address_; }

  private:
    void Store(std::string_view value);

    pc::Machine& machine_;
    pc::Address address_;
    uint16_t size_ = 0;
};

// A fixed-width text field over someone else's buffer.
class VEX_API Field {
  public:
    // The `width` bytes at `address` in `memory`.
    Field(pc::Memory& memory, pc::Address address, uint16_t width)
        : memory_(&memory), address_(address), width_(width) {}

    // Stores `value` left-justified (blanks after) or, with RSet, right-justified (blanks before),
    // cut to the width either way.
    void LSet(std::string_view value);
    void RSet(std::string_view value);
    // Bytes stored as they are, from the start of the field; the rest is left alone.
    void Put(std::string_view bytes);
    // The field's bytes, its width and its address.
    std::string str() const;
    uint16_t size() const { return width_; }
    pc::Address address() const { return address_; }

  private:
    pc::Memory* memory_;
    pc::Address address_;
    uint16_t width_;
};

// A 16-bit number as the two bytes that hold it in memory, low byte first.
VEX_API std::string Mki(int16_t value);

}  // namespace vex::btrieve
