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

class VEX_API Word {
  public:
    explicit Word(pc::Machine& machine, int16_t value = 0);
    ~Word();
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

    Word& operator=(int16_t value);
    operator int16_t() const;
    pc::Address address() const { return address_; }

  private:
    pc::Machine& machine_;
    pc::Address address_;
};

class VEX_API ByteString {
  public:
    explicit ByteString(pc::Machine& machine, std::string_view value = {});
    ByteString(const ByteString& other);
    ~ByteString();

    ByteString& operator=(const ByteString& other);
    ByteString& operator=(std::string_view value);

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

class VEX_API Field {
  public:
    Field(pc::Memory& memory, pc::Address address, uint16_t width)
        : memory_(&memory), address_(address), width_(width) {}

    void LSet(std::string_view value);
    void RSet(std::string_view value);
    // Bytes stored as they are, from the start of the field; the rest is left alone.
    void Put(std::string_view bytes);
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
