// vexrec's parts: the save file's checks, CSV, layouts and descriptions.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/vexrec/csv.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/save_file.h"
#include "programs/vexrec/shown.h"

namespace vex::vexrec {
namespace {

// The span points into the string's own memory and copies nothing, so the string must outlive
// every use of the result.
std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Records of 8 bytes that the two keys cover between them: key 0 is bytes 1-4, key 1 is bytes 5-6
// followed by bytes 7-8. The test of descriptions relies on key 1 having two segments and allowing
// duplicates.
recmgr::FileSpec Spec() {
    return SpecFromJson(
        R"({"record_length": 8, "page_size": 512,
            "keys": [{"segments": [{"position": 1, "length": 4, "flags": 2}]},
                     {"segments": [{"position": 5, "length": 2, "flags": 3},
                                   {"position": 7, "length": 2, "flags": 3}]}]})",
        "test");
}

// A save file of `records` in memory.
std::string Saved(const std::vector<std::string>& records) {
    // open_memstream allocates the buffer and sets both variables only at a flush or close. The
    // caller frees the buffer.
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    {
        // The block ends the writer's life while its stream is still open; the stream is closed
        // after it.
        SaveWriter w(out, "mem", Spec());
        for (const std::string& r : records)
            w.Add(Bytes(r));
        w.Finish();
    }
    // The close comes before the copy below, because data and size are settled only then.
    std::fclose(out);
    // Copied by size and not as a C string, since a save file holds zero bytes.
    std::string text(data, size);
    free(data);
    return text;
}

// Reads a save file whole; the records, or the Failure's message.
std::string ReadAll(const std::string& file, std::vector<std::string>* records = nullptr) {
    // The cast only satisfies fmemopen's signature; with "rb" the buffer is read and never
    // written.
    FILE* in = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
    // fmemopen may refuse a buffer of no bytes, so an empty save file is read from /dev/null,
    // which is at its end at once.
    if (file.empty()) in = fopen("/dev/null", "rb");
    try {
        // The reader is made inside the try, so it is gone before either fclose. The constructor's
        // refusals, such as a foreign file, are caught as well.
        SaveReader r(in, "IN");
        std::span<const uint8_t> record;
        // Records are copied out as they come, so those read before a Failure stay in the caller's
        // list even though a message is returned.
        while (r.Next(record))
            if (records) records->emplace_back(record.begin(), record.end());
    } catch (const Failure& f) {
        std::fclose(in);
        return f.what();
    }
    std::fclose(in);
    // The empty string means the whole file was read without a Failure, which is what the tests
    // compare with.
    return "";
}

TEST(SaveFile, KeepsEveryByteAndItsDescription) {
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);  // the CRC-32 check value
    // The first entry is made from a C string and ends at its zero byte, so it holds just "AAAA".
    // The lines below therefore spell that record out again with its length of 8.
    const std::vector<std::string> records = {"AAAA\0\1\2\3", "\xFF\xFE\xFD\xFC    ", "        "};
    std::vector<std::string> back;
    const std::string file = Saved({std::string("AAAA\0\1\2\3", 8), records[1], records[2]});
    ASSERT_EQ(ReadAll(file, &back), "");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], std::string("AAAA\0\1\2\3", 8));
    EXPECT_EQ(back[1], records[1]);
    // A file without records is valid: it has its description and its end, and reading it is no
    // failure.
    EXPECT_EQ(ReadAll(Saved({})), "");
}

// The bytes of a save file as vexrec has always written it (the format is kept: a file saved by
// an earlier vexrec loads, and the same records save to the same bytes).
TEST(SaveFile, TheFormatIsKeptByteForByte) {
    const std::string hex =
        "564558524543535601004000080000020200000000000000000000000100040002000000000000000000"
        "000005000200130000000000000000000000070002000300000000000000000000000800000041424344"
        "454647480800000000010203fffefdfcffffffff02000000000000007294152a";
    std::string file;
    // Two hex digits make one byte, so the step is 2: "56" becomes the byte 56h.
    for (size_t i = 0; i < hex.size(); i += 2)
        file += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const std::vector<std::string> records = {"ABCDEFGH",
                                              std::string("\0\1\2\3\xFF\xFE\xFD\xFC", 8)};
    // Writer and reader are held to the same fixed bytes separately. A change made to both alike
    // would pass a round trip but fails here.
    EXPECT_EQ(Saved(records), file);
    std::vector<std::string> back;
    ASSERT_EQ(ReadAll(file, &back), "");
    EXPECT_EQ(back, records);
}

// Records across many blocks of reading and writing, of a length that does not divide a block:
// every record back in order, and the file refused when cut at a block's edge.
TEST(SaveFile, ManyBlocksKeepEveryRecord) {
    std::vector<std::string> records;
    for (int i = 0; i < 150000; ++i) {
        // Eight digits and the terminator snprintf adds; the append below takes 8 bytes and leaves
        // the terminator out.
        char r[9];
        std::snprintf(r, sizeof r, "%08d", i);
        records.emplace_back(r, 8);
    }
    const std::string file = Saved(records);
    // 76 bytes stand before the records and 16 after them, and each record takes its 8 bytes and 4
    // more: 76 + 150000 * 12 + 16 = 1800092.
    EXPECT_EQ(file.size(), 8 + 4 + 64 + records.size() * 12 + 16);
    std::vector<std::string> back;
    ASSERT_EQ(ReadAll(file, &back), "");
    EXPECT_EQ(back, records);
    // The cut at 1048576 falls exactly between two records, as (1048576 - 76) / 12 = 87375, so no
    // half record gives it away. Five bytes further is inside a record, and the last cut is inside
    // the 16 closing bytes.
    for (size_t cut : {size_t{1} << 20, (size_t{1} << 20) + 5, file.size() - 4})
        EXPECT_NE(ReadAll(file.substr(0, cut)).find("cut short"), std::string::npos) << cut;
}

// Two records make a file of 76 + 24 + 16 = 116 bytes, small enough to try each cut and each
// changed byte in turn. The named cases after the loops check that the message fits the damage.
TEST(SaveFile, RefusesEveryDamage) {
    const std::string file = Saved({"ABCDEFGH", "IJKLMNOP"});
    // Cut short anywhere: refused, never taken as a shorter file.
    for (size_t n = 0; n < file.size(); ++n)
        EXPECT_NE(ReadAll(file.substr(0, n)), "") << "cut at " << n;
    // Any byte changed: refused.
    for (size_t i = 0; i < file.size(); ++i) {
        std::string changed = file;
        // Exclusive or with a nonzero value changes the byte whatever it was, so no round tests an
        // undamaged file.
        changed[i] ^= 0x20;
        EXPECT_NE(ReadAll(changed), "") << "byte " << i;
    }
    EXPECT_NE(ReadAll(file + "x").find("bytes after its end"), std::string::npos);
    EXPECT_EQ(ReadAll("SQLite format 3"), "IN is not a vexrec save file");
    std::string other = file;
    // Offset 8 is the first byte after the opening 8. The refusal has to name the version and not
    // merely report damage.
    other[8] = 2;  // another version
    EXPECT_NE(ReadAll(other).find("version 2"), std::string::npos);
    std::string flipped = file;
    // The last byte belongs to the checksum, so the records are whole and only the comparison with
    // it can fail.
    flipped[flipped.size() - 1] ^= 1;
    EXPECT_NE(ReadAll(flipped).find("checksum"), std::string::npos);
}

// The fields need quoting for different reasons: a comma, quotes, blanks at the edges, a line end
// inside, nothing at all, and a zero byte. The second record shows that the reader stops at the
// right line end, not at the one inside a field.
TEST(Csv, WritesAndReadsEveryFieldBack) {
    const std::vector<std::string> fields = {
        "plain", "a,b", "say \"hi\"", " edge ", "two\r\nlines", "", std::string("nul\0x", 5)};
    const std::string line = CsvLine(fields) + CsvLine({"x"});
    FILE* in = fmemopen(const_cast<char*>(line.data()), line.size(), "rb");
    CsvReader r(in);
    // The same vector serves each call, so Next has to replace what the last record left in it.
    std::vector<std::string> got;
    std::string error;
    ASSERT_TRUE(r.Next(got, error)) << error;
    EXPECT_EQ(got, fields);
    ASSERT_TRUE(r.Next(got, error));
    EXPECT_EQ(got, std::vector<std::string>{"x"});
    // Records are counted, not lines: the first one spans two lines, yet the count is 2.
    EXPECT_EQ(r.record(), 2);
    // False has two meanings, told apart by the error: empty at the end of the input, filled when
    // the record is malformed.
    EXPECT_FALSE(r.Next(got, error));
    EXPECT_EQ(error, "");
    std::fclose(in);
}

// Only the complete three-byte mark at the very start is dropped. A beginning that merely
// resembles it, even one the file ends in, must come back in the first field with all its bytes.
TEST(Csv, ABomBeforeTheFirstRecordIsSkippedAndNothingElse) {
    struct Case {
        std::string text;
        std::vector<std::string> first;
    } const kCases[] = {
        {"\xEF\xBB\xBFname,phone\r\n", {"name", "phone"}},
        {"\xEF\xBB\xBF\"a,b\",c\n", {"a,b", "c"}},
        {"\xEF\xBB\xBE,x\n", {"\xEF\xBB\xBE", "x"}},  // U+FEFE, a letter of its own
        {"\xEF,x\n", {"\xEF", "x"}},
        {"\xEF\xBB", {"\xEF\xBB"}},
        {"name\n\xEF\xBB\xBFx\n", {"name"}},
    };
    // Taken by value, because fmemopen wants a buffer that is not const.
    for (Case c : kCases) {
        SCOPED_TRACE(c.text);
        FILE* in = fmemopen(c.text.data(), c.text.size(), "rb");
        CsvReader r(in);
        std::vector<std::string> got;
        std::string error;
        EXPECT_TRUE(r.Next(got, error)) << error;
        EXPECT_EQ(got, c.first);
        std::fclose(in);
    }
    // Later records keep theirs; a file of nothing but the mark holds no record.
    std::string text = "name\n\xEF\xBB\xBFx\n";
    FILE* in = fmemopen(text.data(), text.size(), "rb");
    CsvReader r(in);
    std::vector<std::string> got;
    std::string error;
    ASSERT_TRUE(r.Next(got, error) && r.Next(got, error));
    EXPECT_EQ(got, std::vector<std::string>{"\xEF\xBB\xBFx"});
    std::fclose(in);
    // The string is reassigned only after the stream over it is closed, since that stream reads
    // the string's own buffer.
    text = "\xEF\xBB\xBF";
    in = fmemopen(text.data(), text.size(), "rb");
    // A new reader, because the mark is looked for at the start of a reader's input.
    CsvReader empty(in);
    EXPECT_FALSE(empty.Next(got, error));
    EXPECT_EQ(error, "");
    std::fclose(in);
}

// In turn: a quote inside an unquoted field, a quote never closed, text after a closing quote, and
// a carriage return without its line feed.
TEST(Csv, NamesWhatIsMalformed) {
    for (std::string text : {"a\"b,c\n", "\"open,c\n", "\"x\"y,c\n", "a\rb\n"}) {
        FILE* in = fmemopen(text.data(), text.size(), "rb");
        CsvReader r(in);
        std::vector<std::string> got;
        std::string error;
        EXPECT_FALSE(r.Next(got, error)) << text;
        EXPECT_NE(error, "") << text;
        std::fclose(in);
    }
}

TEST(Layout, FieldsKeepTheirBytesAndRefuseWhatDoesNotFit) {
    const FieldLayout customer = CustomerLayout();
    std::vector<uint8_t> record(48, ' ');
    // The name has 10 characters but 13 bytes of UTF-8. In code page 437 each character is one
    // byte, so it fills bytes 1-10 and blanks fill the field up to 30.
    EXPECT_EQ(SetField(customer.fields[0], "Jörg Müßig", record), "");
    EXPECT_EQ(SetField(customer.fields[2], "42", record), "");
    EXPECT_EQ(std::string(record.begin(), record.begin() + 10), "J\x94rg M\x81\xE1ig");
    EXPECT_EQ(std::string(record.begin() + 40, record.end()), "      42");
    // The text comes back without the blanks that pad it, on the right for the name and on the
    // left for the number.
    EXPECT_EQ(FieldText(customer.fields[0], record), "Jörg Müßig");
    EXPECT_EQ(FieldText(customer.fields[2], record), "42");
    EXPECT_EQ(SetField(customer.fields[1], "12345678901", record),
              "11 characters; the field holds 10");
    EXPECT_EQ(SetField(customer.fields[0], "Łódź", record), "'Ł' has no code page 437 character");
    EXPECT_EQ(SetField(customer.fields[0], "bad \xC3", record), "not UTF-8");
    // Two bytes take four digits. Either case is accepted, and the text comes back in capitals.
    const Field hex{"raw", 1, 2, Field::Type::kHex};
    EXPECT_EQ(SetField(hex, "00ff", record), "");
    EXPECT_EQ(FieldText(hex, record), "00FF");
    EXPECT_NE(SetField(hex, "0g00", record), "");
}

TEST(Layout, EveryByteShowsAsAGlyphAndGoesBack) {
    const Field text{"t", 1, 256, Field::Type::kText};
    std::vector<uint8_t> record(256);
    for (int b = 0; b < 256; ++b)
        record[b] = static_cast<uint8_t>(b);
    const std::string shown = FieldText(text, record);
    // Bytes of 80h and above are parts of UTF-8 letters here; what must not appear is a byte below
    // 20h or 7Fh.
    for (unsigned char c : shown)
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "a control byte " << int{c};
    EXPECT_NE(shown.find("\u2400\u263A\u263B"), std::string::npos) << "00h, 01h, 02h";
    EXPECT_NE(shown.find("\u2190"), std::string::npos) << "1Bh";
    EXPECT_NE(shown.find("~\u2302\u00C7"), std::string::npos) << "7Eh, 7Fh, 80h";
    // Filled with blanks first, so a byte SetField failed to write would differ from the record.
    std::vector<uint8_t> back(256, ' ');
    ASSERT_EQ(SetField(text, shown, back), "");
    EXPECT_TRUE(back == record);
    // A control character given raw (by a CSV made elsewhere) is still that byte.
    ASSERT_EQ(SetField(text,
                       "a\x1b"
                       "b",
                       back),
              "");
    // The rest of the field is blanked, so nothing of the 256 bytes set before remains. The
    // literal is split because \x1bb would be read as one escape.
    EXPECT_EQ(std::string(back.begin(), back.begin() + 4),
              "a\x1b"
              "b ");
}

// Blanks around the number are dropped and the digits set to the right; zeros given in front stay.
// Nothing, or blanks alone, stores a blank field. Seven digits are refused, not cut to six.
TEST(Layout, ANumberTakesDigitsWithABlankOrSignRule) {
    const Field number{"n", 1, 6, Field::Type::kNumber};
    struct Case {
        const char* given;
        const char* stored;  // nullptr: refused
    } const kCases[] = {
        {"42", "    42"},     {" 42 ", "    42"},   {"-7", "    -7"}, {"", "      "},
        {"   ", "      "},    {"000123", "000123"}, {"abc", nullptr}, {"4 2", nullptr},
        {"+5", nullptr},      {"- 5", nullptr},     {"-", nullptr},   {"1.5", nullptr},
        {"1234567", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given);
        // Filled with a letter no accepted case stores, so an untouched record can be told from a
        // blanked one.
        std::vector<uint8_t> record(6, 'x');
        const std::string wrong = SetField(number, c.given, record);
        if (c.stored) {
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(std::string(record.begin(), record.end()), c.stored);
        } else {
            EXPECT_NE(wrong, "");
            EXPECT_EQ(std::string(record.begin(), record.end()), "xxxxxx") << "left as it was";
        }
    }
}

TEST(Layout, FieldsThatOverlapOrLeaveTheRecordAreRefusedWithTheirLine) {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char name[] = "/tmp/vexrec-layout-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // Writes the text over the temporary file, loads it as a layout and fits it to records of 48
    // bytes. Returns the refusal, or an empty string when the layout is accepted.
    const auto refusal = [&](const std::string& text) -> std::string {
        FILE* f = std::fopen(name, "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        try {
            LoadLayout(name).ExpectFits(48, "C.MAS");
        } catch (const Failure& e) {
            return e.what();
        }
        return "";
    };
    const std::string file = name;
    // Fields that touch without sharing a byte are accepted, and the last one may end exactly at
    // byte 48.
    EXPECT_EQ(refusal("a 1 30 text\nb 31 10 text\nc 41 8 number\n"), "");
    EXPECT_EQ(refusal("a 1 30 text\nb 1 30 text\n"),
              file +
                  ", line 2: field 'b' (bytes 1-30) overlaps field 'a' of line 1 (bytes "
                  "1-30): a byte belongs to one field");
    EXPECT_EQ(refusal("# the name\na 10 10 text\n\nb 1 10 hex\n"),
              file +
                  ", line 4: field 'b' (bytes 1-10) overlaps field 'a' of line 2 (bytes "
                  "10-19): a byte belongs to one field");
    // Nine bytes from 41 end at 49, one past the record.
    EXPECT_EQ(refusal("a 1 30 text\nb 41 9 number\n"),
              file + ", line 2: field 'b' (bytes 41-49) is outside the 48-byte records of C.MAS");
    // A field's name heads a column of dump's output: no control character, which would reach
    // the terminal there.
    EXPECT_EQ(refusal("a 1 30 text\nb\x1b[2J 31 10 text\n"),
              file + ", line 2: a field's name is letters and signs, without control characters");
    EXPECT_EQ(refusal("a\x7f 1 30 text\n"),
              file + ", line 1: a field's name is letters and signs, without control characters");
    // These two bytes are UTF-8 for the control character U+009B. Neither is below 20h, so the
    // check has to look at characters, not single bytes.
    EXPECT_EQ(refusal("a\xC2\x9B 1 30 text\n"),
              file + ", line 1: a field's name is letters and signs, without control characters");
    unlink(name);
}

TEST(Description, ReadsWhatStatWritesAndRefusesWhatCreateWould) {
    const recmgr::FileSpec spec = Spec();
    ASSERT_EQ(spec.keys.size(), 2u);
    EXPECT_TRUE(spec.keys[1].duplicates());
    // A segment that another one follows must carry the flag that continues the key.
    EXPECT_EQ(spec.keys[1].segments[0].flags & recmgr::key_flag::kSegmented,
              recmgr::key_flag::kSegmented);
    // The counts are handed in again for the second text, because SpecFromJson returns only the
    // description. Equal texts then show that nothing the JSON tells was lost.
    const std::string json = DescriptionJson({spec, 5, {5, 2}});
    const recmgr::FileSpec again = SpecFromJson(json, "again");
    EXPECT_EQ(DescriptionJson({again, 5, {5, 2}}), json);
    // The later cases are a page size of 500, a segment over bytes 6-9 of an 8-byte record, a
    // number too large to hold, and a null value of 256, which no byte holds.
    for (const char* bad : {"not json", "{}", R"({"record_length": 8, "page_size": 512})",
                            R"({"record_length": 8, "page_size": 500, "keys": [{"segments":
                               [{"position": 1, "length": 4}]}]})",
                            R"({"record_length": 8, "page_size": 512, "keys": [{"segments":
                               [{"position": 6, "length": 4}]}]})",
                            R"({"record_length": 1E99999, "page_size": 512})",
                            R"({"record_length": 8, "page_size": 512, "keys": [{"segments":
                               [{"position": 1, "length": 4, "null_value": 256}]}]})"}) {
        try {
            SpecFromJson(bad, "d.json");
            ADD_FAILURE() << bad;
        } catch (const Failure& f) {
            // A refusal begins with the name the caller gave, so the user learns which file is
            // meant.
            EXPECT_EQ(std::string(f.what()).rfind("d.json: ", 0), 0u) << f.what();
        }
    }
}

}  // namespace
}  // namespace vex::vexrec

namespace vex::vexrec {
namespace {

// A newline is the only control that passes; others show as glyphs. Valid UTF-8 is kept, but bytes
// that are no valid character, and both bytes of U+009B, each become one replacement mark.
TEST(Shown, NoControlOfAMessageReachesTheTerminal) {
    struct Case {
        std::string text, shown;
    } const kCases[] = {
        {"plain text, line\nend", "plain text, line\nend"},
        {"\x1b]0;title\x07", "\u2190]0;title\u2022"},
        {"\x1b[2J\r\t\x7f", "\u2190[2J\u266A\u25CB\u2302"},
        {std::string("a\0b", 3), "a\u2400b"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC2\x9B"
         "2J",
         "\uFFFD\uFFFD"
         "2J"},  // U+009B, the C1 CSI
        {"\x9b"
         "2J \xC3",
         "\uFFFD"
         "2J \uFFFD"},
        {"\xC0\xAF \xED\xA0\x80", "\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shown(c.text), c.shown);
    }
}

}  // namespace
}  // namespace vex::vexrec
