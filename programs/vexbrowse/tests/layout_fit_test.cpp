/*
 * Checks how a record layout is matched against the shape a file reports, and how its fields turn
 * into columns, shown text and stored bytes. The shape tests parse a hand-built Stat buffer with
 * ReadShape and hold the result against the customer layout or against layouts loaded from a
 * temporary text file. The column and text tests need no shape and work from field definitions
 * alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "programs/vexbrowse/columns.h"
#include "programs/vexbrowse/file_shape.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"

namespace vex::vexbrowse {
namespace {

// Stat's buffer for 48-byte records with a unique key on bytes 1-30 and a segmented one on
// bytes 31-34 and 41-48 that takes duplicates.
std::string StatBuffer() {
    // A 16-byte header comes first, then one 16-byte block per key segment at offsets 16, 32 and
    // 48. Numbers go in low byte first, and bytes not set here stay zero.
    std::string b(16 + 3 * 16, '\0');
    auto word = [&](size_t at, uint16_t v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    word(0, 48), word(4, 2);
    word(16, 1), word(18, 30), word(20, 2);
    // Flag 16 says that the next block continues the same key, so the blocks at 32 and 48 form one
    // key and the header's count is 2, not 3.
    word(32, 31), word(34, 4), word(36, 1 | 16);
    word(48, 41), word(50, 8), word(52, 1);
    return b;
}

struct LayoutFile {
    // The name varies only with the process id, so two instances alive in one process share a file
    // and the later one overwrites the text.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vexbrowse-layout-" + std::to_string(getpid()));
    // The stream is a temporary, so the text is flushed and the file closed before a test loads
    // it.
    explicit LayoutFile(const std::string& text) { std::ofstream(path) << text; }
    ~LayoutFile() { std::filesystem::remove(path); }
};

TEST(FileShape, KeysAndTheirSegmentsComeFromStat) {
    const std::optional<FileShape> shape = ReadShape(StatBuffer());
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->record_length, 48);
    ASSERT_EQ(shape->keys.size(), 2u);
    EXPECT_FALSE(shape->keys[0].duplicates);
    EXPECT_TRUE(shape->keys[0].modifiable);
    EXPECT_TRUE(shape->keys[1].duplicates);
    EXPECT_FALSE(shape->keys[1].modifiable);
    const std::string record = std::string(30, 'N') + "PHON" + "      " + "REF12345";
    EXPECT_EQ(shape->keys[1].Value(record), "PHONREF12345");
    // 40 bytes hold the header, the first block and only 8 of the second block's 16.
    EXPECT_FALSE(ReadShape(StatBuffer().substr(0, 40))) << "a segment cut short";
    EXPECT_EQ(KeyField(vexrec::CustomerLayout(), shape->keys[0])->name, "name");
    EXPECT_EQ(KeyField(vexrec::CustomerLayout(), shape->keys[1]), nullptr);
}

TEST(FileShape, ALayoutThatDoesNotFitIsNamedByItsLine) {
    const FileShape shape = *ReadShape(StatBuffer());
    EXPECT_EQ(LayoutMisfit(vexrec::CustomerLayout(), "customer", shape), "");
    struct Case {
        const char* text;
        const char* misfit;  // after the file's name
    };
    const Case cases[] = {
        {"# customers\nname 1 30 text\n\nphone 31 10 text\nref 41 9 number\n",
         ", line 5: field 'ref' ends at byte 49; the records hold 48"},
        {"name 1 30 upper\nphone 31 10 text\n",
         ": the fields end at byte 40; the records hold 48 (a layout for another file?)"},
        {"all 1 48 hex\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LayoutFile file(c.text);
        const vexrec::FieldLayout layout = vexrec::LoadLayout(file.path.string());
        const std::string misfit = LayoutMisfit(layout, file.path.string(), shape);
        EXPECT_EQ(misfit, *c.misfit ? file.path.string() + c.misfit : "");
    }
}

TEST(Columns, TheFirstFieldsThatFitInEightyColumns) {
    const vexrec::FieldLayout wide{{{"a", 1, 50, vexrec::Field::Type::kText},
                                    {"b", 51, 20, vexrec::Field::Type::kText},
                                    {"c", 71, 10, vexrec::Field::Type::kNumber},
                                    {"d", 81, 5, vexrec::Field::Type::kHex}}};
    auto widths = [](const std::vector<Column>& columns) {
        std::string s;
        for (const Column& c : columns)
            s += c.field->name + std::to_string(c.width) + " ";
        return s;
    };
    // The widths of a, b and c alone add up to exactly 80, yet c is left out: a column costs more
    // than its bare width.
    EXPECT_EQ(widths(ChooseColumns(wide, "")), "a50 b20 ");
    // Named fields keep the order they are asked for in. A hex field shows two digits a byte, so
    // the 5 bytes of d need 10 columns.
    EXPECT_EQ(widths(ChooseColumns(wide, "d,c,a")), "d10 c10 a50 ");
    const vexrec::FieldLayout huge{{{"all", 1, 200, vexrec::Field::Type::kText}}};
    EXPECT_EQ(widths(ChooseColumns(huge, "")), "all80 ") << "one field too wide is cut";
    EXPECT_THROW(ChooseColumns(wide, "a,e"), std::invalid_argument);
    // A control byte shows as a dot, never as itself.
    EXPECT_EQ(CellText(wide.fields[0], "x\ny\x01" + std::string(47, ' ')).substr(0, 4), "x.y.");
}

TEST(Layout, AnUpperFieldIsStoredInCapitalsAndShownAsText) {
    LayoutFile file("code 1 6 upper\n");
    const vexrec::FieldLayout layout = vexrec::LoadLayout(file.path.string());
    ASSERT_EQ(layout.fields[0].type, vexrec::Field::Type::kUpper);
    // Filled with dots so that a byte SetField failed to pad would show up in the comparison; the
    // span below writes straight into this string.
    std::string record(6, '.');
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(record.data()), record.size());
    EXPECT_EQ(vexrec::SetField(layout.fields[0], "köln", bytes), "");
    EXPECT_EQ(record, "K\x99LN  ");  // Ö in code page 437
    EXPECT_EQ(vexrec::FieldText(layout.fields[0], bytes), "KÖLN");
    // This rewrites the path that the first file also uses, which is harmless here because its
    // layout has already been loaded.
    LayoutFile wrong("code 1 6 capitals\n");
    EXPECT_THROW(vexrec::LoadLayout(wrong.path.string()), vexrec::Failure);
}

}  // namespace
}  // namespace vex::vexbrowse
