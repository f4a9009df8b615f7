/*
 * Reads field layouts and moves single values between fixed-length records and UTF-8 text.
 * LoadLayout refuses out-of-range and overlapping fields line by line, and ExpectFits compares the
 * result with one file's record length; FieldText and SetField then slice a record by position and
 * rely on both checks. Reading turns code page bytes into glyphs; storing splits the text with
 * Characters, encodes it with CodeOf, and leaves a text or number field untouched until the whole
 * value is accepted. Layout faults are thrown as Failure, while a value that cannot be stored
 * comes back as a message.
 */
#include "programs/vexrec/field_layout.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "programs/vexrec/failure.h"
#include "vex/pc/cp437.h"

namespace vex::vexrec {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, 0 for a byte that cannot start one.
size_t SequenceLength(uint8_t lead) {
    // The leading one bits give the length: E2h masked with F0h is E0h, so 3. A continuation byte
    // such as 98h matches no pattern and gets 0.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Splits UTF-8 text into its characters; false when it is not UTF-8.
bool Characters(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(static_cast<uint8_t>(text[i]));
        // The length is tested before the loop below reads text[i + k], so a sequence cut short by
        // the end of the text is refused, not read past.
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return true;
}

// The code of one UTF-8 character: its glyph's code (☺ is 01h), or a control character as
// itself (a CSV made elsewhere may hold them raw).
std::optional<uint8_t> CodeOf(const std::string& character) {
    const auto lead = static_cast<uint8_t>(character[0]);
    // One byte means a value below 80h, as SequenceLength gives 1 for nothing else, and it is its
    // own code: 09h stays 09h.
    if (character.size() == 1) return lead;
    // The shift leaves just the lead byte's payload bits, and each further byte adds six. For ☺
    // (E2h 98h BAh) the mask is 0Fh, so c goes 2h, 98h, 263Ah.
    char32_t c = lead & (0xFF >> (character.size() + 1));
    for (size_t i = 1; i < character.size(); ++i)
        c = c << 6 | (static_cast<uint8_t>(character[i]) & 0x3F);
    return pc::Cp437GlyphCode(c);
}

// What is wrong with a number field's value, with its blanks at either end taken off (and
// `text` left without them): empty when it is nothing, or digits with a minus sign before them.
std::string NumberWrong(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // Nothing but blanks counts as no value; the emptied text is later stored as a field of
    // blanks.
    if (first == std::string::npos) {
        text.clear();
        return {};
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // The size test below is needed because all_of is true for an empty range: "-" alone is
    // refused, "-12" passes, and "- 12" fails on its inner blank.
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits && std::all_of(text.begin() + static_cast<long>(digits), text.end(),
                                            [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    // The text is already in code page 437 here, so it is turned back into UTF-8 before the
    // message quotes it.
    return "'" + pc::Cp437GlyphsToUtf8(text) +
           "' is not a number (digits 0-9, a minus sign before them for less than 0)";
}

// Whether `text` holds a control character: 00h-1Fh, 7Fh, or a C1 control in UTF-8.
bool HasControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        // C2h followed by 80h-9Fh is U+0080-U+009F. At the last byte next is 0, which is outside
        // that range; C2h A9h (©) passes.
        const auto next = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) return true;
    }
    return false;
}

}  // namespace

// Both ends count from 1 and are included: position 31 with length 10 gives 31-40.
std::string Bytes(const Field& f) {
    return std::to_string(f.position) + "-" + std::to_string(f.End());
}

// Takes the furthest last byte, not the sum of the lengths, so gaps and the order of the fields do
// not matter. The customer layout gives 48, a layout without fields 0.
uint16_t FieldLayout::Span() const {
    uint16_t end = 0;
    for (const Field& f : fields)
        end = std::max(end, f.End());
    return end;
}

void FieldLayout::ExpectFits(uint16_t record_length, const std::string& file) const {
    for (const Field& f : fields) {
        // End() is the field's last byte itself, so a field 41-48 still fits a 48-byte record.
        if (f.End() <= record_length) continue;
        throw Failure(exit_code::kError,
                      (source.empty() ? std::string("the layout")
                                      : source + ", line " + std::to_string(f.line)) +
                          ": field '" + f.name + "' (bytes " + Bytes(f) + ") is outside the " +
                          std::to_string(record_length) + "-byte records of " + file);
    }
}

// The empty source marks the layout as built in, which keeps ExpectFits from naming a file and a
// line.
FieldLayout CustomerLayout() {
    return {{{"name", 1, 30, Field::Type::kText},
             {"phone", 31, 10, Field::Type::kText},
             {"reference", 41, 8, Field::Type::kNumber}},
            ""};
}

FieldLayout LoadLayout(const std::string& name_or_path) {
    // The name is compared before any file is tried, so a layout file called customer is reached
    // only by a path such as ./customer.
    if (name_or_path == "customer") return CustomerLayout();
    std::ifstream in(name_or_path);
    if (!in) throw Failure(exit_code::kError, name_or_path + ": cannot read the layout file");
    FieldLayout layout;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The cut comes before the line is split into words, so a name cannot hold '#', and a line
        // with only a comment counts as blank.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        Field f;
        std::string type, extra;
        long position = 0, length = 0;
        if (!(words >> f.name)) continue;  // a blank line
        const auto wrong = [&](const std::string& what) {
            return Failure(exit_code::kError,
                           name_or_path + ", line " + std::to_string(number) + ": " + what);
        };
        if (HasControl(f.name))
            throw wrong("a field's name is letters and signs, without control characters");
        // A fifth word is refused like a missing one. A name cannot hold a blank: "first name 1 30
        // text" fails because "name" is read as the position.
        if (!(words >> position >> length >> type) || (words >> extra))
            throw wrong("wanted \"name position length type\"");
        // The sum is made in long because position, length and End() have 16 bits: position 65535
        // with length 1 is accepted, with length 2 it is refused.
        if (position < 1 || length < 1 || position + length - 1 > 65535)
            throw wrong("the position or length is out of range");
        if (type == "text")
            f.type = Field::Type::kText;
        else if (type == "number")
            f.type = Field::Type::kNumber;
        else if (type == "hex")
            f.type = Field::Type::kHex;
        else if (type == "upper")
            f.type = Field::Type::kUpper;
        else
            throw wrong("the type is text, upper, number or hex, not '" + type + "'");
        f.position = static_cast<uint16_t>(position);
        f.length = static_cast<uint16_t>(length);
        f.line = number;
        for (const Field& other : layout.fields) {
            if (other.name == f.name) throw wrong("a second field named '" + f.name + "'");
            // Two ranges share a byte when each starts no later than the other ends: 30-35 meets
            // 1-30 at byte 30, while 31-40 fails the first test. The new field is added only after
            // this loop, so it is never compared with itself.
            if (f.position <= other.End() && other.position <= f.End())
                throw wrong("field '" + f.name + "' (bytes " + Bytes(f) + ") overlaps field '" +
                            other.name + "' of line " + std::to_string(other.line) + " (bytes " +
                            Bytes(other) + "): a byte belongs to one field");
        }
        layout.fields.push_back(f);
    }
    if (layout.fields.empty()) throw Failure(exit_code::kError, name_or_path + ": no fields");
    layout.source = name_or_path;
    return layout;
}

std::string FieldText(const Field& field, std::span<const uint8_t> record) {
    // Positions count from 1 and the span from 0. subspan does not check its bounds, so the record
    // must be long enough for the layout, which ExpectFits establishes.
    std::span<const uint8_t> bytes = record.subspan(field.position - 1, field.length);
    if (field.type == Field::Type::kHex) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (uint8_t b : bytes) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out;
    }
    // Only the side that holds the padding is trimmed: text keeps its leading blanks and a number
    // its trailing ones. Eight bytes with 42 at the right end give "42", and a field of blanks
    // gives an empty string for either kind.
    size_t first = 0, end = bytes.size();
    if (field.type != Field::Type::kNumber)
        while (end > 0 && bytes[end - 1] == ' ')
            --end;
    else
        while (first < end && bytes[first] == ' ')
            ++first;
    return pc::Cp437GlyphsToUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + first, end - first));
}

std::string SetField(const Field& field, const std::string& text, std::span<uint8_t> record) {
    std::span<uint8_t> bytes = record.subspan(field.position - 1, field.length);
    if (field.type == Field::Type::kHex) {
        // Hex is never padded: a 4-byte field takes exactly 8 digits, so an empty value is refused
        // too.
        if (text.size() != 2u * field.length)
            return std::to_string(text.size()) + " hexadecimal digits; the field holds " +
                   std::to_string(2 * field.length);
        for (size_t i = 0; i < field.length; ++i) {
            unsigned value = 0;
            for (char c : text.substr(2 * i, 2)) {
                // Either case of the letters is accepted, though FieldText writes capitals; "4a"
                // becomes 4 * 16 + 10 = 74, which is 4Ah.
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0) return "'" + text + "' is not hexadecimal";
                value = value * 16 + static_cast<unsigned>(d);
            }
            bytes[i] = static_cast<uint8_t>(value);
        }
        return {};
    }
    std::vector<std::string> characters;
    if (!Characters(text, characters)) return "not UTF-8";
    // Holds one byte for each character, so the length test below counts characters: é is two
    // bytes of UTF-8 but takes one byte of the field.
    std::string encoded;
    for (const std::string& c : characters) {
        const std::optional<uint8_t> code = CodeOf(c);
        if (!code) return "'" + c + "' has no code page 437 character";
        encoded += static_cast<char>(*code);
    }
    // This must come before the length test, because NumberWrong takes the blanks off encoded: "
    // 42 " fits a 2-byte field.
    if (field.type == Field::Type::kNumber) {
        if (std::string wrong = NumberWrong(encoded); !wrong.empty()) return wrong;
    }
    // Upper-casing works on code page values, so it follows the encoding; each code is replaced by
    // one code and the length stays the same.
    if (field.type == Field::Type::kUpper)
        for (char& c : encoded)
            c = static_cast<char>(pc::Cp437UpperCase(static_cast<uint8_t>(c)));
    if (encoded.size() > field.length)
        return std::to_string(encoded.size()) + " characters; the field holds " +
               std::to_string(field.length);
    // The whole field is blanked first, so a shorter value leaves no tail of the old one.
    std::fill(bytes.begin(), bytes.end(), ' ');
    // "42" in an 8-byte number field starts at offset 6. An empty number gives offset 8 and copies
    // nothing, leaving blanks.
    const size_t at = field.type == Field::Type::kNumber ? field.length - encoded.size() : 0;
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + at);
    return {};
}

}  // namespace vex::vexrec
