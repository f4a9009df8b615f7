/*
 * Fills each layout over a work area of marker bytes and compares the raw bytes with the expected
 * ones. This checks the offsets, the padding and that nothing is written beyond the layout.
 */
#include "vex/btrieve/customer_file.h"

#include <gtest/gtest.h>

#include <string>

#include "vex/pc/headless.h"

namespace vex::btrieve {
namespace {

struct CustomerFileTest : ::testing::Test {
    pc::TestMachine m;
    pc::Address work = m.Allocate(kWorkAreaSize);

    void SetUp() override {
        // EEh is neither a blank nor a zero, so a byte that Fill did not write stands out.
        for (int i = 0; i < kWorkAreaSize; ++i)
            m.memory().Write8(work + i, 0xEE);
    }
    std::string Bytes(int from, int n) const {
        std::string s;
        for (int i = from; i < from + n; ++i)
            s += char(m.memory().Read8(work + i));
        return s;
    }
};

TEST_F(CustomerFileTest, FileSpecificationIsNumbersWithBlankFilledWiderFields) {
    CustomerFileSpec spec(m.memory(), work);
    spec.Fill();
    // The length 32 is given because the text contains zero bytes, at which a plain C string would
    // end. Numbers are low byte first: 1536 is 0600h, written 00 06.
    const std::string expected(
        "\x30\x00"               // record length 48
        "\x00\x06"               // page size 1536
        "\x01\x00"               // one key
        "\x00\x00\x20\x20"       // not used
        "\x00\x00"               // file flags
        "\x00\x00"               // reserved
        "\x00\x00"               // pages to preallocate
        "\x01\x00"               // key position 1
        "\x1E\x00"               // key length 30
        "\x02\x00"               // modifiable, no duplicates
        "\x00\x00\x20\x20"       // not used
        "\x00"                   // extended key type
        "\x00\x00\x20\x20\x20",  // null value and reserved
        32);
    EXPECT_EQ(Bytes(0, 32), expected);
    EXPECT_EQ(Bytes(32, kWorkAreaSize - 32), std::string(kWorkAreaSize - 32, '\xEE'))
        << "nothing is written behind the key specification";
}

TEST_F(CustomerFileTest, RecordFieldsAreJustifiedAsTheRecordKeepsThem) {
    CustomerRecord rec(m.memory(), work);
    // The last case shows that blanks in the reference count as text: " 7 " gets five blanks in
    // front and keeps its trailing one.
    struct Case {
        std::string name, phone, reference, stored;
    } cases[] = {
        {"Jane Doe" + std::string(22, ' '), "1234567890", "      42",
         "Jane Doe" + std::string(22, ' ') + "1234567890" + "      42"},
        {std::string(30, ' '), std::string(10, ' '), std::string(8, ' '), std::string(48, ' ')},
        {"Al", "555", "42", "Al" + std::string(28, ' ') + "555       " + "      42"},
        {"x", "", " 7 ", "x" + std::string(29, ' ') + std::string(10, ' ') + "      7 "},
    };
    // The work area is not reset between cases, so "Al" must also blank out what the longer values
    // before it left.
    for (const Case& c : cases) {
        rec.Fill(c.name, c.phone, c.reference);
        EXPECT_EQ(Bytes(0, kCustomerRecordSize), c.stored) << c.name;
        EXPECT_EQ(rec.CustName.str(), c.stored.substr(0, 30));
        EXPECT_EQ(rec.CustPhone.str(), c.stored.substr(30, 10));
        EXPECT_EQ(rec.CustRefNo.str(), c.stored.substr(40, 8));
        // The 137 bytes behind the record must still hold the marker.
        EXPECT_EQ(Bytes(48, kWorkAreaSize - 48), std::string(kWorkAreaSize - 48, '\xEE'));
    }
}

}  // namespace
}  // namespace vex::btrieve
