/*
 * Checks the conversions between code page 437 and UTF-8, and the lookup that finds host files
 * whatever case a path is typed in. The conversion and comparison tests work on strings alone. The
 * path tests share a fixture that makes a new temporary folder the current directory, so relative
 * names resolve there, and removes it afterwards. They create entries with a known spelling and
 * then ask HostPath for them in another one.
 */
#include "vex/pc/dos_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace vex::pc {
namespace {

namespace fs = std::filesystem;

class DosNamesTest : public ::testing::Test {
  protected:
    DosNamesTest() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "vex-names-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    ~DosNamesTest() override {
        // Go back first, so that the process is not left in a directory that has been removed.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    static void Touch(const std::string& name) { std::ofstream(name) << name; }
    static std::string Upper(std::string s) {
        // The parameter is unsigned because toupper is undefined for negative values, which a
        // plain char above 127 can have.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        return s;
    }

    fs::path root_, previous_;
};

TEST(Cp437Names, EveryCodeGoesToUtf8AndBack) {
    std::string all;
    for (int code = 1; code < 256; ++code)
        all += static_cast<char>(code);
    const std::string utf8 = Cp437ToUtf8(all);
    // Codes 1 to 127 take one byte each in UTF-8 too, so they fill the first 127 positions.
    EXPECT_EQ(utf8.substr(0, 127), all.substr(0, 127)) << "ASCII stays itself";
    // A hex escape swallows the hex digits that follow it, so the literal is split before the "e".
    EXPECT_EQ(Cp437ToUtf8("Gr\x94\xE1"
                          "e"),
              "Gr\u00F6\u00DF"
              "e");
    EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
    EXPECT_EQ(Utf8ToCp437(utf8), all);
}

TEST(Cp437Names, TextTheCodePageCannotHoldHasNoDosName) {
    EXPECT_EQ(Utf8ToCp437("price\u20AC.txt"), std::nullopt) << "the euro sign";
    EXPECT_EQ(Utf8ToCp437("\xC3"), std::nullopt) << "cut short";
    // These two bytes carry the value 0x2F, a slash, which already has a one-byte form.
    EXPECT_EQ(Utf8ToCp437("\xC0\xAF"), std::nullopt) << "overlong";
    EXPECT_EQ(Utf8ToCp437("\xFF"
                          "a"),
              std::nullopt);
    EXPECT_EQ(Utf8ToCp437("\xF0\x9F\x98\x80"), std::nullopt) << "beyond the code page";
}

TEST(Cp437Names, CaseIsTheSystemsUpperCasingRule) {
    EXPECT_TRUE(SameDosName("Report.txt", "REPORT.TXT"));
    EXPECT_TRUE(
        SameDosName("gr\x94\xE1"
                    "e",
                    "GR\x99\xE1"
                    "E"));  // ö and Ö; ß has no capital
    EXPECT_FALSE(SameDosName("report.txt", "report.txt "));
    EXPECT_FALSE(SameDosName("a\x83", "A\x8E")) << "â is not ä";
}

TEST_F(DosNamesTest, EachComponentOfATypedPathFindsItsEntryWhateverItsCase) {
    fs::create_directories("Reports/Q1");
    Touch("Reports/Q1/summary.Txt");
    EXPECT_EQ(HostPath("REPORTS/Q1/SUMMARY.TXT"), "Reports/Q1/summary.Txt");
    EXPECT_EQ(HostPath("reports/q1/summary.txt"), "Reports/Q1/summary.Txt");
    // The "." and ".." components stay in the result; they are not resolved away.
    EXPECT_EQ(HostPath("REPORTS/./Q1/../Q1/SUMMARY.TXT"), "Reports/./Q1/../Q1/summary.Txt");

    // The whole path upper-cased, as the file-name field leaves it.
    const std::string absolute = (root_ / "Reports/Q1/summary.Txt").string();
    // The folders above the temporary one are upper-cased too, so the lookup has to match from the
    // root down.
    EXPECT_EQ(HostPath(Upper(absolute)), absolute);
}

TEST_F(DosNamesTest, ANewNameStaysAsWrittenAndSoDoesWhatFollowsAMissingFolder) {
    fs::create_directory("reports");
    EXPECT_EQ(HostPath("REPORTS/Q2.TXT"), "reports/Q2.TXT");
    EXPECT_EQ(HostPath("ARCHIVE/REPORTS/Q2.TXT"), "ARCHIVE/REPORTS/Q2.TXT");
    EXPECT_EQ(HostPath(""), "");
}

TEST_F(DosNamesTest, OfTwoEntriesDifferingInCaseTheExactOneElseTheFirstInByteOrder) {
    Touch("report.txt");
    Touch("Report.txt");
    Touch("rEPORT.txt");
    EXPECT_EQ(HostPath("report.txt"), "report.txt");
    EXPECT_EQ(HostPath("rEPORT.txt"), "rEPORT.txt");
    // No entry matches exactly. 'R' (0x52) sorts before 'r' (0x72), so Report.txt comes first. The
    // host file system must tell case apart for the three files to coexist.
    EXPECT_EQ(HostPath("REPORT.TXT"), "Report.txt");
    EXPECT_EQ(HostPath("REPORT.txt"), "Report.txt");
}

TEST_F(DosNamesTest, LettersBeyondAsciiAreMatchedAndMadeAsUtf8) {
    fs::create_directory("Kunden");
    Touch(
        "Kunden/Gr\u00F6\u00DF"
        "e.txt");
    EXPECT_EQ(HostPath("KUNDEN/GR\x99\xE1"
                       "E.TXT"),
              "Kunden/Gr\u00F6\u00DF"
              "e.txt");
    // Nothing matches, so the new name keeps its capitals and only its encoding changes.
    EXPECT_EQ(HostPath("KUNDEN/\x8E"
                       "RGER.TXT"),
              "Kunden/\u00C4RGER.TXT");
}

}  // namespace
}  // namespace vex::pc
