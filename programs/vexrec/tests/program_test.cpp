// The built vexrec, run as a user runs it: in a folder, its output going to files (not a
// terminal). The files it works on are made and read back through the record manager itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "programs/vexrec/description.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/save_file.h"
#include "programs/vexrec/tests/run_vexrec.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {
namespace {

using namespace vex::vexrec::testing;
using recmgr::Status;

// One run of the round trip: the name becomes part of the test's name, so it holds letters only,
// and the description is JSON text.
struct RoundTrip {
    const char* name;
    const char* spec;
    size_t records;
};

class SaveAndLoad : public ::testing::TestWithParam<RoundTrip> {};

// Takes one file through save and load, through a save in another key's order, through copy, and
// then checks the copy. Each result is compared with what the record manager read from the source
// at the start, not with the list the file was made from.
TEST_P(SaveAndLoad, GiveBackEveryByteOfEveryRecord) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(GetParam().spec);
    Records records = Made(GetParam().records, spec.record_length);
    // Bytes 9-12 of one record are copied into the next, so the round trip meets duplicates. The
    // size is tested first because one run has no records.
    if (records.size() > 2) records[2].replace(8, 4, records[1].substr(8, 4));  // same binary key
    MakeFile(folder / "A.MAS", spec, records);
    const Contents before = ReadWhole(folder / "A.MAS");
    ASSERT_EQ(before.records.size(), records.size());

    Outcome saved = Vexrec(folder, {"save", "A.MAS", "A.SAV"});
    ASSERT_EQ(saved.exit_status, 0) << saved.err;
    // The whole line is compared, so the count and both names have to be right.
    EXPECT_EQ(saved.out,
              "saved " + std::to_string(records.size()) + " records of A.MAS to A.SAV\n");
    EXPECT_EQ(saved.err, "");
    Outcome loaded = Vexrec(folder, {"load", "B.MAS", "A.SAV"});
    ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
    ExpectSame(ReadWhole(folder / "B.MAS"), before);

    // And in the order of another key: the same set of records.
    const std::string last_key = std::to_string(spec.keys.size() - 1);
    // Keys are numbered from 0, so the last is the count less one. With a single key this is key 0
    // again.
    ASSERT_EQ(Vexrec(folder, {"save", "A.MAS", "K.SAV", "--key", last_key}).exit_status, 0);
    ASSERT_EQ(Vexrec(folder, {"load", "C.MAS", "K.SAV"}).exit_status, 0);
    Contents by_key = ReadWhole(folder / "C.MAS");
    // Records saved in another key's order are also inserted in that order, and records equal in a
    // key may then come back in a different sequence. Both lists are sorted, so only the set of
    // records counts.
    Records sorted_a = before.records, sorted_c = by_key.records;
    std::sort(sorted_a.begin(), sorted_a.end());
    std::sort(sorted_c.begin(), sorted_c.end());
    // Compared inside EXPECT_TRUE, so a failure does not print up to 100000 records.
    EXPECT_TRUE(sorted_a == sorted_c);

    Outcome copied = Vexrec(folder, {"copy", "A.MAS", "D.MAS"});
    ASSERT_EQ(copied.exit_status, 0) << copied.err;
    // copy reads both files back itself and reports the count; the comparison below does not rely
    // on that report.
    EXPECT_NE(copied.out.find("verified: both hold " + std::to_string(records.size())),
              std::string::npos)
        << copied.out;
    ExpectSame(ReadWhole(folder / "D.MAS"), before);

    Outcome checked = Vexrec(folder, {"check", "D.MAS"});
    EXPECT_EQ(checked.exit_status, 0) << checked.out;
    EXPECT_NE(checked.out.find("all is well"), std::string::npos) << checked.out;
}

// No records tests a save file that is only description and end; a hundred thousand go well beyond
// any single block.
INSTANTIATE_TEST_SUITE_P(Files, SaveAndLoad,
                         ::testing::Values(RoundTrip{"EveryKeyType", kEveryKey, 500},
                                           RoundTrip{"Empty", kEveryKey, 0},
                                           RoundTrip{"HundredThousand", kCustomer, 100000}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Load, ADuplicateOfAUniqueKeyNamesItsRecordAndLoadsNothing) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(kEveryKey);
    const Records records = Made(10, spec.record_length);
    MakeFile(folder / "A.MAS", spec, records);
    // The target already holds one of the records to be loaded, so the load must fail somewhere
    // inside the save file and not at its end.
    MakeFile(folder / "B.MAS", spec, {records[6]});
    ASSERT_EQ(Vexrec(folder, {"save", "A.MAS", "A.SAV"}).exit_status, 0);
    const Contents a = ReadWhole(folder / "A.MAS");
    size_t at = 0;  // the save file's place of records[6] (key 0 order)
    // The record's place depends on key order, so it is searched for. The loop ends because the
    // record was put into A.MAS above.
    while (a.records[at] != records[6])
        ++at;

    // Without --append a target that holds records is refused before any is loaded, with status 1
    // and no mention of a duplicate.
    Outcome refused = Vexrec(folder, {"load", "B.MAS", "A.SAV"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("B.MAS already holds 1 records; nothing was loaded (--append"),
              std::string::npos)
        << refused.err;
    Outcome loaded = Vexrec(folder, {"load", "B.MAS", "A.SAV", "--append"});
    // Status 3 goes with a refusal by the record manager, status 1 with one of vexrec's own.
    EXPECT_EQ(loaded.exit_status, 3);
    // The search counts from 0 and the message from 1.
    EXPECT_NE(loaded.err.find("record " + std::to_string(at + 1) + " of A.SAV"), std::string::npos)
        << loaded.err;
    EXPECT_NE(loaded.err.find("nothing was loaded"), std::string::npos) << loaded.err;
    // The records loaded ahead of the duplicate have to be gone as well: the load takes effect
    // whole or not at all.
    EXPECT_EQ(ReadWhole(folder / "B.MAS").records, Records{records[6]});
}

TEST(Describe, StatJsonMakesTheSameFileAndLikeCopiesIt) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kEveryKey), Made(3, 40));
    Outcome stat = Vexrec(folder, {"stat", "A.MAS", "--json"});
    ASSERT_EQ(stat.exit_status, 0) << stat.err;
    EXPECT_NE(stat.out.find("\"records\":3"), std::string::npos) << stat.out;
    Write(folder / "A.JSON", stat.out);
    // The JSON also tells that there were 3 records; create takes only the description from it,
    // and the file made is empty.
    ASSERT_EQ(Vexrec(folder, {"create", "B.MAS", "--from", "A.JSON"}).exit_status, 0);
    ASSERT_EQ(Vexrec(folder, {"create", "C.MAS", "--like", "A.MAS"}).exit_status, 0);
    for (const char* made : {"B.MAS", "C.MAS"}) {
        const Contents c = ReadWhole(folder / made);
        EXPECT_TRUE(recmgr::SameRecordsAndKeys(c.spec, ReadWhole(folder / "A.MAS").spec)) << made;
        EXPECT_TRUE(c.records.empty()) << made;
    }
    // create refuses any existing file, even this one, which is empty and has the same
    // description.
    Outcome again = Vexrec(folder, {"create", "B.MAS", "--like", "A.MAS"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

    Outcome table = Vexrec(folder, {"stat", "A.MAS"});
    EXPECT_EQ(table.exit_status, 0);
    EXPECT_NE(table.out.find("records        3"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("binary"), std::string::npos) << table.out;
}

// Customers whose names hold letters and box characters of code page 437.
const char* const kCustomersCsv =
    "name,phone,reference\r\n"
    "Ägir Öström,555-0100,1\r\n"
    "José Ñúñez,555-0101,22\r\n"
    "Jörg Bäcker,555-0102,333\r\n"
    "╔═╗ Box & Co,,4444\r\n"
    "\"Smith, Ann\",\"555 \"\"x\"\"\",12345678\r\n";

TEST(Csv, CodePage437TextComesOutAsUtf8AndGoesBackAsTheSameBytes) {
    TempFolder folder;
    // The description is not there yet, so create must fail, and the same command succeeds once it
    // is written.
    ASSERT_EQ(Vexrec(folder, {"create", "CUSTOMER.MAS", "--from", "C.JSON"}).exit_status, 1);
    Write(folder / "C.JSON", kCustomer);
    ASSERT_EQ(Vexrec(folder, {"create", "CUSTOMER.MAS", "--from", "C.JSON"}).exit_status, 0);
    Write(folder / "IN.CSV", kCustomersCsv);
    Outcome loaded =
        Vexrec(folder, {"load", "CUSTOMER.MAS", "IN.CSV", "--layout", "customer", "--csv"});
    ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "loaded 5 records from IN.CSV into CUSTOMER.MAS\n");

    const Contents c = ReadWhole(folder / "CUSTOMER.MAS");
    ASSERT_EQ(c.records.size(), 5u);
    // Code page 437: Ä 8E, Ö 99, ö 94; the reference right-aligned. Key 0 orders the bytes.
    const std::string first = std::string("\x8E") + "gir " + "\x99" + "str" + "\x94" + "m";
    // The name takes 11 bytes, so 19 blanks fill its 30; the phone's 8 characters get 2 blanks,
    // and the reference is set to the right of its 8. It is the fourth record, since 8Eh sorts
    // after the capitals J and S.
    EXPECT_EQ(c.records[3],
              first + std::string(30 - first.size(), ' ') + "555-0100  " + "       1");
    EXPECT_EQ(c.records[4].substr(0, 4), "\xC9\xCD\xBB ");

    Outcome dumped = Vexrec(folder, {"dump", "CUSTOMER.MAS", "--layout", "customer"});
    ASSERT_EQ(dumped.exit_status, 0) << dumped.err;
    // The whole output is compared: a header of field names, lines ending in CR LF, padding gone,
    // and quotes only where a comma or quote needs them.
    EXPECT_EQ(dumped.out,
              "name,phone,reference\r\n"
              "José Ñúñez,555-0101,22\r\n"
              "Jörg Bäcker,555-0102,333\r\n"
              "\"Smith, Ann\",\"555 \"\"x\"\"\",12345678\r\n"
              "Ägir Öström,555-0100,1\r\n"
              "╔═╗ Box & Co,,4444\r\n")
        << "in key order: code page 437's order of the bytes";
    Write(folder / "OUT.CSV", dumped.out);
    Write(folder / "C2.JSON", kCustomer);
    ASSERT_EQ(Vexrec(folder, {"create", "C2.MAS", "--from", "C2.JSON"}).exit_status, 0);
    // The dump goes back unedited, so its header and its quoting have to be what load --csv takes.
    ASSERT_EQ(
        Vexrec(folder, {"load", "C2.MAS", "OUT.CSV", "--layout", "customer", "--csv"}).exit_status,
        0);
    ExpectSame(ReadWhole(folder / "C2.MAS"), c);

    Outcome lines =
        Vexrec(folder, {"dump", "CUSTOMER.MAS", "--layout", "customer", "--format", "jsonl"});
    // The reference is a number in JSON, without quotes and without the blanks that pad it in the
    // record.
    EXPECT_NE(lines.out.find(R"({"name":"Jörg Bäcker","phone":"555-0102","reference":333})"),
              std::string::npos)
        << lines.out;
}

TEST(Csv, AnErrorNamesTheRowAndColumnAndLoadsNothing) {
    // The faulty row stands between two good ones. The header is row 1, so it is row 3.
    struct Case {
        const char* row;
        const char* said;
    } const kCases[] = {
        {"1234567890123456789012345678901,1,1", "row 3, column name: 31 characters"},
        {"Ann,1", "row 3: 2 columns; the layout has 3"},
        {"Ann,1,2,3", "row 3: 4 columns; the layout has 3"},
        {"Ann \xC3,1,2", "row 3, column name: not UTF-8"},
        {"Ann,\xE2\x82\xAC 5,2", "row 3, column phone: '\xE2\x82\xAC' has no code page 437"},
        {"Ann,1,123456789", "row 3, column reference: 9 characters; the field holds 8"},
        {"Ann,1,abc", "row 3, column reference: 'abc' is not a number"},
        {"Ann,1,- 5", "row 3, column reference: '- 5' is not a number"},
        {"\"Ann,1,2", "row 3"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.row);
        // Each case has its own folder, so a record wrongly loaded in one cannot show up in the
        // next.
        TempFolder folder;
        MakeFile(folder / "C.MAS", Spec(kCustomer), {});
        Write(folder / "IN.CSV",
              std::string("name,phone,reference\r\nBob,2,3\r\n") + c.row + "\r\nEve,4,5\r\n");
        Outcome loaded =
            Vexrec(folder, {"load", "C.MAS", "IN.CSV", "--layout", "customer", "--csv"});
        EXPECT_EQ(loaded.exit_status, 1);
        // The file's name, the row and, where one is to blame, the column are part of the text
        // sought. For the quote never closed, the row is the one it opened in, though the field
        // runs on to the end of the file.
        EXPECT_NE(loaded.err.find(std::string("IN.CSV, ") + c.said), std::string::npos)
            << loaded.err;
        EXPECT_NE(loaded.err.find("nothing was loaded"), std::string::npos) << loaded.err;
        // The good row before the faulty one must not have stayed in the file.
        EXPECT_TRUE(ReadWhole(folder / "C.MAS").records.empty());
    }
}

// What an error quotes from a file (a CSV header, a layout's type) reaches standard error,
// often a terminal, as letters: no control character of the file's comes through.
TEST(Csv, AnErrorQuotesTheFilesBytesAsLettersNeverAsControls) {
    TempFolder folder;
    MakeFile(folder / "C.MAS", Spec(kCustomer), {});
    // The literal is split after \x9B because the digits 31 would otherwise be read as part of the
    // escape.
    Write(folder / "IN.CSV",
          "name,phone,ref\x1b]0;title\x07\x1b[2J\xC2\x9B"
          "31m\r\nAnn,1,2\r\n");
    Write(folder / "L.LAY", "a 1 30 te\x1b[31mxt\n");
    // The bytes are quoted from three places: a CSV header, the type in a layout, and the argument
    // of --format.
    const std::vector<std::vector<std::string>> kRuns = {
        {"load", "C.MAS", "IN.CSV", "--layout", "customer", "--csv"},
        {"dump", "C.MAS", "--layout", "L.LAY"},
        {"dump", "C.MAS", "--layout", "customer", "--format", "x\x1b[2J"},
    };
    for (const auto& args : kRuns) {
        SCOPED_TRACE(args[0] + " " + args[3]);
        const Outcome run = Vexrec(folder, args);
        // Only a nonzero status is asked for, since an unknown format is a usage error and the
        // other runs fail for other reasons.
        EXPECT_NE(run.exit_status, 0);
        EXPECT_NE(run.err.find("\u2190"), std::string::npos) << "ESC as its glyph: " << run.err;
        // A newline is the one control byte allowed, since messages end in it.
        for (unsigned char c : run.err)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "a control byte " << int{c};
        // Both bytes of this control are above 7Fh and pass the loop above, so it is looked for by
        // itself.
        EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos) << "the C1 CSI";
    }
    EXPECT_TRUE(ReadWhole(folder / "C.MAS").records.empty());
}

TEST(Load, ADamagedOrForeignSaveFileIsRefusedAndLoadsNothing) {
    TempFolder made;
    MakeFile(made / "A.MAS", Spec(kEveryKey), Made(20, 40));
    ASSERT_EQ(Vexrec(made, {"save", "A.MAS", "A.SAV"}).exit_status, 0);
    const std::string good = Slurp(made / "A.SAV");
    std::string flipped = good;
    // One bit in the middle of the file. The length and both ends stay right, so it takes the
    // checksum to notice.
    flipped[good.size() / 2] ^= 0x01;
    std::string longer = good;
    // The last 16 bytes hold the count from 12 before the end and the checksum in the final 4.
    // This raises the count's lowest byte from 20 to 21 while the 20 records stay.
    longer[good.size() - 12] += 1;  // the count
    struct Case {
        const char* name;
        std::string bytes;
        const char* said;
    } const kCases[] = {
        {"a changed byte", flipped, "its checksum does not match"},
        {"cut short", good.substr(0, good.size() - 100), "cut short"},
        {"cut before its end", good.substr(0, good.size() - 4), "cut short in its checksum"},
        {"bytes after its end", good + "x", "bytes after its end"},
        {"a wrong count", longer, "it says it holds"},
        {"another program's file", "\x89PNG\r\n\x1a\n" + std::string(64, 'x'),
         "is not a vexrec save file"},
        {"an empty file", "", "is not a vexrec save file"},
        {"another version", good.substr(0, 8) + "\x02" + good.substr(9), "of version 2"},
    };
    // Each damaged file is loaded twice: into a name that does not exist, which must not appear,
    // and into an existing empty file, which must stay empty.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Write(folder / "IN.SAV", c.bytes);
        Outcome fresh = Vexrec(folder, {"load", "NEW.MAS", "IN.SAV"});
        EXPECT_EQ(fresh.exit_status, 1);
        EXPECT_NE(fresh.err.find(c.said), std::string::npos) << fresh.err;
        EXPECT_FALSE(fs::exists(folder / "NEW.MAS")) << "a file was made";
        MakeFile(folder / "OLD.MAS", Spec(kEveryKey), {});
        Outcome old = Vexrec(folder, {"load", "OLD.MAS", "IN.SAV"});
        EXPECT_EQ(old.exit_status, 1);
        EXPECT_TRUE(ReadWhole(folder / "OLD.MAS").records.empty());
    }
}

// The cases share one folder and run one after another, because none may change anything. What the
// folder then holds is examined once, after the last.
TEST(Arguments, AFolderAMissingFileAndAForeignFileAnswerTheirStatusAndChangeNothing) {
    TempFolder folder;
    fs::create_directory(folder.path / "DIR");
    Write(folder / "TEXT.TXT", "not a record-manager file\n");
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(3, 48));
    ASSERT_EQ(Vexrec(folder, {"save", "A.MAS", "A.SAV"}).exit_status, 0);
    // Status 3 stands with a status of the record manager in the message, status 1 with what
    // vexrec refuses itself, such as a folder given as a save file or a server that is not set.
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        const char* said;
    } const kCases[] = {
        {{"stat", "MISSING.MAS"}, 3, "status 12"},
        {{"check", "MISSING.MAS"}, 3, "status 12"},
        {{"save", "MISSING.MAS", "X.SAV"}, 3, "status 12"},
        {{"stat", "TEXT.TXT"}, 3, "status 30"},
        {{"check", "TEXT.TXT"}, 3, "status 30"},
        {{"load", "TEXT.TXT", "A.SAV"}, 3, "status 30"},
        {{"copy", "A.MAS", "TEXT.TXT"}, 3, "status 30"},
        {{"stat", "DIR"}, 3, "status 11"},
        {{"load", "DIR", "A.SAV"}, 3, "status 11"},
        {{"load", "B.MAS", "DIR"}, 1, "DIR: is a folder"},
        {{"load", "B.MAS", "MISSING.SAV"}, 1, "MISSING.SAV: cannot open"},
        {{"dump", "A.MAS", "--layout", "MISSING.LAY"}, 1, "cannot read the layout"},
        {{"save", "A.MAS", "DIR"}, 1, "DIR"},
        {{"copy", "A.MAS", "server:A.MAS"}, 1, "RECMGR_SERVER is not set"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome o = Vexrec(folder, c.args);
        EXPECT_EQ(o.exit_status, c.exit_status) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        // Nothing goes to standard output on failure, so a script that reads it does not take an
        // error for data.
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Slurp(folder / "TEXT.TXT"), "not a record-manager file\n");
    EXPECT_TRUE(fs::is_directory(folder.path / "DIR") && fs::is_empty(folder.path / "DIR"));
    // Two of the cases name B.MAS as the target of a load whose save file cannot be read. The
    // target must not be made before the save file is known to be good.
    EXPECT_FALSE(fs::exists(folder / "B.MAS"));
    EXPECT_FALSE(fs::exists(folder / "X.SAV"));
    EXPECT_EQ(ReadWhole(folder / "A.MAS").records.size(), 3u);
}

TEST(Arguments, UsageErrorsEndWithStatus2AndHelpWith0) {
    TempFolder folder;
    // None of the files named here exists. A command that opened its file before it looked at the
    // options would end with status 3, not 2.
    const std::vector<std::string> kUsage[] = {
        {},
        {"frobnicate", "A.MAS"},
        {"stat"},
        {"stat", "A.MAS", "B.MAS"},
        {"stat", "A.MAS", "--bogus"},
        {"stat", "A.MAS", "--csv"},
        {"save", "A.MAS", "A.SAV", "--key", "x"},
        {"dump", "A.MAS"},
        {"dump", "A.MAS", "--layout", "customer", "--format", "xml"},
        {"load", "A.MAS", "A.CSV", "--csv"},
        {"create", "A.MAS"},
        {"create", "A.MAS", "--like", "B.MAS", "--from", "C.JSON"},
    };
    for (const auto& args : kUsage) {
        // The first case has no arguments at all, so args[0] is used only after the test for
        // empty.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ...");
        Outcome o = Vexrec(folder, args);
        EXPECT_EQ(o.exit_status, 2) << o.err;
        EXPECT_NE(o.err.find("vexrec: "), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
    for (const char* help : {"--help", "-h"}) {
        Outcome o = Vexrec(folder, {help});
        EXPECT_EQ(o.exit_status, 0);
        EXPECT_NE(o.out.find("Usage: vexrec COMMAND"), std::string::npos);
    }
    Outcome version = Vexrec(folder, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // Only the beginning is compared, so the version number can change.
    EXPECT_EQ(version.out.rfind("vexrec (vex) ", 0), 0u) << version.out;
}

TEST(Check, FindsCountsThatDisagreeWithTheRecords) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kEveryKey), Made(50, 40));
    ASSERT_EQ(Vexrec(folder, {"check", "A.MAS"}).exit_status, 0);
    // The file's own count of its records, changed behind the record manager's back.
    ASSERT_EQ(std::system(("sqlite3 '" + (folder / "A.MAS") +
                           "' 'UPDATE counts SET n = n + 1 WHERE item = 0' >/dev/null")
                              .c_str()),
              0);
    Outcome checked = Vexrec(folder, {"check", "A.MAS"});
    EXPECT_EQ(checked.exit_status, 1);
    // The 50 records are really there and the stored count was raised by one, so the message has
    // to give both numbers.
    EXPECT_NE(checked.out.find("key 0: 50 records in its order, but the file counts 51"),
              std::string::npos)
        << checked.out;
}

// Overwrites `count` pages of an SQLite file from page `first` (counted from 1, the page size
// read from its header) with `byte`.
bool OverwritePages(const std::string& path, long first, long count, char byte) {
    // Opened for reading and writing together, which keeps the contents; for writing alone the
    // file would be emptied.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[18];
    // False for a file that cannot be opened or is shorter than these 18 bytes.
    if (!f.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    // SQLite keeps its page size at offset 16, high byte first: 10h 00h is 4096.
    const long page = header[16] << 8 | header[17];
    // Pages count from 1, so page 3 begins after two whole pages, at offset 8192 when a page is
    // 4096 bytes.
    f.seekp((first - 1) * page);
    const std::string bytes(static_cast<size_t>(count * page), byte);
    return static_cast<bool>(f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

TEST(Check, ADamagedFileListsTheStoragesFindingsAndWhatCouldNotBeRead) {
    TempFolder folder;
    // Enough records for the file to reach well beyond page 201, the last one overwritten.
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(20000, 48));
    // Three pages deep in the records' table overwritten.
    for (long n : {101, 151, 201})
        ASSERT_TRUE(OverwritePages(folder / "A.MAS", n, 1, '\xAB'));
    Outcome checked = Vexrec(folder, {"check", "A.MAS"});
    // The file still opens, so damage is a finding of check with status 1, not a failure of the
    // record manager with status 3.
    EXPECT_EQ(checked.exit_status, 1) << checked.err;
    EXPECT_NE(checked.out.find("problems found"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("the storage's own check: Page 101"), std::string::npos)
        << checked.out;
    // check does not end at the storage's findings. It goes on to read by key and tells how far it
    // came.
    EXPECT_NE(checked.out.find("key 0: reading its records stopped after record"),
              std::string::npos)
        << checked.out;
}

// A file whose tables' first pages are gone: the record manager cannot open it, and check says
// what SQLite's own check finds on a private copy, leaving the file as it was and no side file
// beside it.
TEST(Check, AFileTheRecordManagerCannotOpenGetsTheStoragesCheckOnACopy) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(3, 48));
    // Pages 3 to 6 are zeroed. Page 1, with SQLite's header, stays, so the file still looks like a
    // database but its tables cannot be read.
    ASSERT_TRUE(OverwritePages(folder / "A.MAS", 3, 4, '\0'));
    // Reads the file anew at each call, so it serves for the bytes before and after.
    const auto bytes = [&] {
        std::ifstream in(folder / "A.MAS", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string before = bytes();
    // Named in any case, as the record manager finds it.
    for (const std::string& name : {std::string("A.MAS"), std::string("a.mas")}) {
        // The name is looked up in any case but repeated as typed, also in the command the message
        // suggests.
        Outcome checked = Vexrec(folder, {"check", name});
        EXPECT_EQ(checked.exit_status, 1) << checked.err;
        for (const std::string& said :
             {name + ": the record manager cannot open it: status 2",
              std::string("the storage's own check: Page 3"), "vexrec recover " + name + " NEW"})
            EXPECT_NE(checked.out.find(said), std::string::npos) << said << "\n" << checked.out;
    }
    EXPECT_EQ(bytes(), before);
    // SQLite names its journal, log and shared-memory file after the database, so a prefix is
    // enough to find any that were left.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        if (entry.path().filename().string().starts_with("A.MAS"))
            beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"A.MAS"});
}

TEST(Dump, EveryByteComesOutAsALetterInEachFormatAndItsCsvLoadsBack) {
    TempFolder folder;
    const char* const kBytes = R"({"record_length": 256, "page_size": 1024, "keys": [
        {"segments": [{"position": 1, "length": 4, "flags": 0}]}]})";
    // One record holds the 256 byte values in rising order, the other in falling order. Their
    // first 4 bytes differ, so they are two separate keys, and each value is met both early and
    // late in a line.
    std::string every(256, '\0');
    for (int b = 0; b < 256; ++b)
        every[b] = static_cast<char>(b);
    std::string reversed(every.rbegin(), every.rend());
    MakeFile(folder / "B.MAS", Spec(kBytes), {every, reversed});
    Write(folder / "L", "all 1 256 text\n");
    for (const char* format : {"csv", "jsonl", "table"}) {
        SCOPED_TRACE(format);
        Outcome dumped = Vexrec(folder, {"dump", "B.MAS", "--layout", "L", "--format", format});
        ASSERT_EQ(dumped.exit_status, 0) << dumped.err;
        for (size_t i = 0; i < dumped.out.size(); ++i) {
            const auto c = static_cast<unsigned char>(dumped.out[i]);
            // A carriage return is allowed only as part of a line end. Looking one further is
            // defined even at the last byte, where a std::string answers with a zero.
            const bool line_end = c == '\n' || (c == '\r' && dumped.out[i + 1] == '\n');
            ASSERT_TRUE((c >= 0x20 && c != 0x7F) || line_end) << "byte " << int{c} << " at " << i;
        }
        EXPECT_NE(dumped.out.find("\u2400\u263A\u263B\u2665"), std::string::npos);
        EXPECT_NE(dumped.out.find("\u2192\u2190\u221F"), std::string::npos) << "1Ah-1Ch";
        if (std::string(format) == "jsonl") {
            // The glyphs replace control bytes only; a quote inside a JSON string must still get
            // its backslash.
            EXPECT_NE(dumped.out.find(R"( !\"#$)"), std::string::npos) << "its escapes kept";
        }
        // Only the CSV can be loaded back, so the other formats end here.
        if (std::string(format) != "csv") continue;
        Write(folder / "OUT.CSV", dumped.out);
        // --like gives the new file the same description and no records, so whatever it holds
        // afterwards came from the CSV.
        ASSERT_EQ(Vexrec(folder, {"create", "C.MAS", "--like", "B.MAS"}).exit_status, 0);
        Outcome loaded = Vexrec(folder, {"load", "C.MAS", "OUT.CSV", "--layout", "L", "--csv"});
        ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
        ExpectSame(ReadWhole(folder / "C.MAS"), ReadWhole(folder / "B.MAS"));
    }
}

TEST(Check, NamesADescriptionThatDoesNotFitTheRecords) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kEveryKey), Made(50, 40));
    // Key 0 described a byte shorter than its records were split by.
    ASSERT_EQ(std::system(("sqlite3 '" + (folder / "A.MAS") +
                           "' 'UPDATE key_segments SET length = length - 1 WHERE key_number = 0"
                           " AND segment = 0' >/dev/null")
                              .c_str()),
              0);
    std::ifstream in(folder / "A.MAS", std::ios::binary);
    // Read after the edit and before the check, so that only what check does can make a
    // difference.
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    Outcome checked = Vexrec(folder, {"check", "A.MAS"});
    EXPECT_EQ(checked.exit_status, 1);
    // check compares the description with how the tables were really laid out and does not trust
    // either alone.
    EXPECT_NE(checked.out.find("the file's description: table records is not what"),
              std::string::npos)
        << checked.out;
    std::ifstream again(folder / "A.MAS", std::ios::binary);
    // check reports the mismatch and repairs nothing: the file keeps its bytes.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

// Waits for the inotify event `mask` on `name` in the watched folder.
void Await(int watch_fd, uint32_t mask, const std::string& name) {
    // Aligned for the event structure, because the events are read in place through a cast
    // pointer.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Blocks until something happens in the folder; there is no time limit. The folder must be
        // watched before the program under test starts, or its event may already be past.
        const ssize_t n = read(watch_fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        // One read can bring several events. Those behind the match are dropped at the return, so
        // the next Await sees only what a later read brings.
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the folder itself has no name and a length of 0, so the length is
            // tested before the name is compared.
            if ((e->mask & mask) && e->len && name == e->name) return;
            // The length counts the name with the zeros that pad it, so this lands exactly on the
            // next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Killed outright, or stopped by Ctrl-C (which ends with 130 and says so), midway.
class CopyStopped : public ::testing::TestWithParam<int> {};

// The copy is one transaction, so stopping it in any way leaves an existing but empty target. That
// is why the copy can simply be run again, while a target that holds records is refused.
TEST_P(CopyStopped, MidwayItLeavesTheTargetEmptyAndARerunCompletesIt) {
    const int sig = GetParam();
    TempFolder folder;
    // So many records that the transaction no longer fits in the page cache and writes to the log
    // before it ends, which is the event waited for below.
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(200000, 48));
    const Contents source = ReadWhole(folder / "A.MAS");

    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Watched before the copy starts, so that no event is missed.
    ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_MODIFY | IN_DELETE), 0);
    const pid_t copy = Start(folder, {"copy", "A.MAS", "B.MAS"});
    // The target made (its log goes when Create closes it), then the first write into the log
    // of the copy's transaction, once it outgrows the page cache: most records are still to
    // come.
    Await(watch, IN_DELETE, "B.MAS-wal");
    Await(watch, IN_MODIFY, "B.MAS-wal");
    kill(copy, sig);
    close(watch);
    Outcome stopped = Finish(folder, copy);
    if (sig == SIGKILL) {
        // Finish gives -1 for a process that a signal ended. Any other value means the copy was
        // faster than the kill and the test proved nothing.
        ASSERT_EQ(stopped.exit_status, -1) << "the copy ended before the kill: " << stopped.out;
    } else {
        // 128 and the signal's number: 130 for SIGINT, which is 2.
        ASSERT_EQ(stopped.exit_status, 128 + sig) << stopped.out << stopped.err;
        EXPECT_NE(stopped.err.find("stopped by a signal; nothing was loaded into B.MAS"),
                  std::string::npos)
            << stopped.err;
        EXPECT_EQ(stopped.out, "");
    }

    Outcome stat = Vexrec(folder, {"stat", "B.MAS", "--json"});
    ASSERT_EQ(stat.exit_status, 0) << stat.err;
    // Opening the file after the kill must show none of the unfinished transaction, although part
    // of it had reached the log.
    EXPECT_NE(stat.out.find("\"records\":0"), std::string::npos) << stat.out;

    // An existing target is accepted here because it is empty and fits the source.
    Outcome again = Vexrec(folder, {"copy", "A.MAS", "B.MAS"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.out.find("verified: both hold 200000 records"), std::string::npos) << again.out;
    ExpectSame(ReadWhole(folder / "B.MAS"), source);

    // The target is now full. A third run must refuse it rather than add the records again or
    // replace them.
    Outcome third = Vexrec(folder, {"copy", "A.MAS", "B.MAS"});
    EXPECT_EQ(third.exit_status, 1);
    EXPECT_NE(third.err.find("already exists and holds 200000 records"), std::string::npos)
        << third.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CopyStopped, ::testing::Values(SIGKILL, SIGINT),
                         [](const auto& param_info) {
                             // The names tell the runs apart in gtest's output, where bare signal
                             // numbers would say little.
                             return std::string(param_info.param == SIGKILL ? "Kill" : "CtrlC");
                         });

// Every entry of a folder and its bytes (a link as its target), the shared-memory index left out
// (every reader of a file in use marks its place there).
std::map<std::string, std::string> FilesOf(const TempFolder& folder) {
    // A map, so that two snapshots compare equal whatever order the folder was listed in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-shm") || name.starts_with(".")) continue;
        // A link is recorded by where it points. Reading through it would show the target's bytes
        // and miss that the link had been replaced by a file.
        files[name] =
            entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : Slurp(entry);
    }
    return files;
}

// Runs each writing command against different names of one file: other case, a path with a dot, a
// symbolic link, side files and a hard link. Each time it expects a refusal with its reason and a
// folder that is unchanged byte for byte.
TEST(Targets, NoWriterOfVexrecReachesTheCustomerFileOrItsSideFilesByAnyName) {
    TempFolder folder;
    MakeFile(folder / "CUSTOMER.MAS", Spec(kCustomer), Made(30, 48));
    MakeFile(folder / "OTHER.MAS", Spec(kCustomer), Made(5, 48, 7));
    ASSERT_EQ(Vexrec(folder, {"save", "OTHER.MAS", "OTHER.SAV"}).exit_status, 0);
    Write(folder / "OTHER.CSV", "name,phone,reference\r\nZed,1,2\r\n");
    ASSERT_EQ(symlink("CUSTOMER.MAS", (folder / "LINK.MAS").c_str()), 0);
    // Only the side files have a hyphen in their names here, so it tells them from the rest.
    const auto side = [](const std::string& t) { return t.find('-') != std::string::npos; };

    // Every writer against every target; `hard_link`: the customer file has a second name. The
    // side files are there while another program has the file open (a load into a file open
    // elsewhere waits for it a while before it shares it: the other names go without).
    const auto try_all = [&](const std::vector<std::string>& targets, bool hard_link) {
        std::optional<HeldOpen> other_program;
        // The first target decides for the whole list, so a list must hold either side files only
        // or none.
        if (side(targets[0])) {
            // Held until the lambda returns, so the log stays there for all the writers.
            other_program.emplace(folder / "CUSTOMER.MAS");
            ASSERT_TRUE(fs::exists(folder / "CUSTOMER.MAS-wal"));
        } else {
            // Opened and closed alone first: an empty log an earlier program left goes now.
            ASSERT_EQ(Vexrec(folder, {"stat", "CUSTOMER.MAS"}).exit_status, 0);
        }
        // Taken after the file was opened or tidied up above, so those changes are not blamed on a
        // writer.
        const auto before = FilesOf(folder);
        for (const std::string& t : targets) {
            struct Writer {
                std::vector<std::string> args;
                std::string said;  // for the customer file under another name
            };
            // Each command is tried with a source that is the customer file or a different one
            // where it can be, because the two are refused for different reasons.
            const std::vector<Writer> writers = {
                {{"save", "CUSTOMER.MAS", t},
                 "refused: it is open in this program (the file being saved)"},
                {{"save", "OTHER.MAS", t}, "refused: it is a record-manager file"},
                {{"load", t, "OTHER.SAV"}, "already holds 30 records; nothing was loaded"},
                {{"load", t, "OTHER.CSV", "--layout", "customer", "--csv"},
                 "already holds 30 records"},
                {{"copy", "OTHER.MAS", t}, "already exists and holds 30 records"},
                {{"copy", "CUSTOMER.MAS", t},
                 "refused: it is open in this program (the file being copied)"},
                {{"create", t, "--like", "OTHER.MAS"}, "already exists; nothing was changed"},
            };
            for (const Writer& w : writers) {
                std::string line;
                for (const std::string& a : w.args)
                    line += a + " ";
                SCOPED_TRACE(line);
                Outcome o = Vexrec(folder, w.args);
                EXPECT_EQ(o.exit_status, 1) << o.err;
                // A side file is refused as one, or as open here when the file being read is its
                // database (its side files are open in vexrec too then).
                const bool source_open = w.args[1] == "CUSTOMER.MAS";
                // A side file takes its own message, the short form when its database is the
                // source. Otherwise, with two hard links, load, copy and create from OTHER name
                // the links: load into HARD.MAS says it has 2 names. In the remaining cases the
                // writer's own text stands.
                std::string said = w.said;
                if (side(t))
                    said = source_open ? "refused: it is "
                                       : "refused: it is the journal, write-ahead log or "
                                         "shared-memory file of a record-manager file";
                else if (hard_link && w.args[0] != "save" && !source_open)
                    said = t + ": refused: the file has 2 names (hard links)";
                EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
                EXPECT_EQ(o.out, "");
                // Compared in both directions: the first loop finds files added or changed, the
                // second finds files removed.
                const auto after = FilesOf(folder);
                for (const auto& [name, bytes] : after)
                    EXPECT_TRUE(before.contains(name) && before.at(name) == bytes)
                        << name << " changed";
                for (const auto& [name, bytes] : before)
                    EXPECT_TRUE(after.contains(name)) << name << " gone";
            }
        }
        // A file open in this program: the save file being loaded, under another name.
        Outcome same = Vexrec(folder, {"load", "other.sav", "OTHER.SAV"});
        EXPECT_EQ(same.exit_status, 1);
        EXPECT_NE(same.err.find("refused: it is open in this program (the save file being "
                                "loaded)"),
                  std::string::npos)
            << same.err;
        EXPECT_TRUE(FilesOf(folder) == before);
    };
    try_all({"customer.mas", "./Customer.Mas", "LINK.MAS"}, false);
    try_all({"CUSTOMER.MAS-wal", "customer.mas-WAL", "CUSTOMER.MAS-shm", "CUSTOMER.MAS-journal"},
            false);
    // Made last, because from here on the file has two names and is refused as such under either,
    // which would change the messages expected above.
    ASSERT_EQ(link((folder / "CUSTOMER.MAS").c_str(), (folder / "HARD.MAS").c_str()), 0);
    // The original name is tried too: the count of links belongs to the file, not to the name
    // used.
    try_all({"HARD.MAS", "customer.mas"}, true);
}

// A name shaped like a stale part file of the save's place may still be a record-manager file
// (a second name of the file being saved, a copy of one): the cleanup before a save leaves it.
// The numbers beyond any process number are of processes that are gone.
TEST(Save, LeavesARecordManagerFileNamedLikeAStalePartFile) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(3, 48));
    // The child ends at once and is waited for, so its number belongs to no running process. That
    // makes a part file with this number look stale.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string hard = "OUT.SAV.part-" + std::to_string(gone),
                      copy = "OUT.SAV.part-" + std::to_string(gone + 900000000);
    // Three candidates for the cleanup: a second name of the very file being saved, a separate
    // record-manager file, and a plain leftover. Their names alone do not tell them apart; the
    // cleanup has to look at the files.
    ASSERT_EQ(link((folder / "A.MAS").c_str(), (folder / hard).c_str()), 0);
    MakeFile(folder / copy, Spec(kCustomer), Made(2, 48));
    Write(folder / ("OUT.SAV.part-" + std::to_string(gone + 910000000)), "a killed save's");
    const std::string copied = Slurp(folder / copy);

    const Outcome saved = Vexrec(folder, {"save", "A.MAS", "OUT.SAV"});
    EXPECT_EQ(saved.exit_status, 0) << saved.err;
    EXPECT_TRUE(fs::exists(folder / hard)) << "a second name of the file being saved";
    EXPECT_EQ(Slurp(folder / copy), copied);
    // Only the plain leftover may go. This also shows that the cleanup ran at all, without which
    // the checks above would prove nothing.
    EXPECT_FALSE(fs::exists(folder / ("OUT.SAV.part-" + std::to_string(gone + 910000000))));
    EXPECT_EQ(ReadWhole(folder / "A.MAS").records.size(), 3u);
}

class SaveStopped : public ::testing::TestWithParam<int> {};

// A save writes to a part file beside its target that bears its process number. When stopped it
// must remove that file, leave no target, and touch no part file of a process that still runs.
TEST_P(SaveStopped, AtTheNextRecordWithItsStatusAndLineAndNoPartFile) {
    const int sig = GetParam();
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(500000, 48));
    // A part file of a save that was killed, and one of a process that still runs.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    Write(folder / ("OUT.SAV.part-" + std::to_string(gone)), "killed");
    // Process 1 runs as long as the system does, so this part file must be taken as in use and
    // left alone.
    Write(folder / "OUT.SAV.part-1", "someone's");

    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_MODIFY), 0);
    const pid_t save = Start(folder, {"save", "A.MAS", "OUT.SAV"});
    // The name can be formed only now, when the process number is known. The watch was set before
    // the start, so an earlier write is not lost.
    const std::string part = "OUT.SAV.part-" + std::to_string(save);
    Await(watch, IN_MODIFY, part);  // a first block written: most records still to come
    kill(save, sig);
    close(watch);
    Outcome stopped = Finish(folder, save);
    // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP: 128 and the signal's number.
    ASSERT_EQ(stopped.exit_status, 128 + sig)
        << "the save ended before the signal: " << stopped.out;
    // The whole of standard error is compared, so one line is all that may appear.
    EXPECT_EQ(stopped.err, "vexrec: stopped by a signal; OUT.SAV was not written\n");
    EXPECT_EQ(stopped.out, "");
    EXPECT_FALSE(fs::exists(folder / part));
    // The target gets its name only from a finished save, so a stopped one leaves nothing that
    // could be taken for a complete file.
    EXPECT_FALSE(fs::exists(folder / "OUT.SAV"));
    EXPECT_FALSE(fs::exists(folder / ("OUT.SAV.part-" + std::to_string(gone))))
        << "a stale part file is removed by the next save";
    EXPECT_EQ(Slurp(folder / "OUT.SAV.part-1"), "someone's");
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveStopped, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param_info) {
                             return std::string(param_info.param == SIGINT    ? "CtrlC"
                                                : param_info.param == SIGTERM ? "Term"
                                                                              : "HangUp");
                         });

// A load that makes its target removes it again when it fails, whether a record is refused or a
// signal stops it. A later load then finds the name free.
TEST(Load, AFailedLoadIntoAMissingFileLeavesNoFile) {
    TempFolder folder;
    // A save file whose records break its own unique key: the load fails at the second.
    {
        const recmgr::FileSpec spec = Spec(kCustomer);
        std::FILE* out = std::fopen((folder / "TWICE.SAV").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // The writer stores records without checking them against the keys, which is how a
        // well-formed save file with a duplicate can be made.
        SaveWriter w(out, "TWICE.SAV", spec);
        const std::string record(48, 'a');
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(record.data()), 48);
        w.Add(bytes);
        w.Add(bytes);
        w.Finish();
        std::fclose(out);
    }
    Outcome twice = Vexrec(folder, {"load", "NEW.MAS", "TWICE.SAV"});
    // The file itself is sound, so the refusal comes from the record manager at the second record
    // and has status 3.
    EXPECT_EQ(twice.exit_status, 3) << twice.err;
    EXPECT_NE(twice.err.find("NEW.MAS, made by this load, was removed"), std::string::npos)
        << twice.err;
    EXPECT_FALSE(fs::exists(folder / "NEW.MAS"));

    // Stopped by a signal midway.
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(200000, 48));
    ASSERT_EQ(Vexrec(folder, {"save", "A.MAS", "A.SAV"}).exit_status, 0);
    // The second round needs the name free again, which the checks at the end of the first have
    // shown.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Both kinds of event are needed: the deletion tells that the new file was made and
        // closed, the change that its records are being written.
        ASSERT_GE(inotify_add_watch(watch, folder.path.c_str(), IN_MODIFY | IN_DELETE), 0);
        const pid_t load = Start(folder, {"load", "NEW.MAS", "A.SAV"});
        Await(watch, IN_DELETE, "NEW.MAS-wal");  // made, closed, opened again
        Await(watch, IN_MODIFY, "NEW.MAS-wal");  // the load's change outgrows the page cache
        kill(load, sig);
        close(watch);
        Outcome stopped = Finish(folder, load);
        ASSERT_EQ(stopped.exit_status, 128 + sig) << stopped.err;
        EXPECT_NE(stopped.err.find("nothing was loaded into NEW.MAS; NEW.MAS, made by this load, "
                                   "was removed"),
                  std::string::npos)
            << stopped.err;
        // The side files are looked for as well, since a log left behind would lie beside any
        // later file of that name.
        for (const char* side : {"", "-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(folder / (std::string("NEW.MAS") + side))) << side;
    }
}

TEST(PgVexrec, CopyToTheServerAndBackAndSaveFromItKeepEveryByte) {
    const std::string server = TestServer();
    if (server.empty()) GTEST_SKIP() << kNoTestServer;
    TempFolder folder;
    // The process number keeps runs that share a server from using the same file.
    const std::string remote = "server:VEXREC" + std::to_string(getpid()) + ".MAS";
    Records records = Made(3000, 40);
    // Two records agree on bytes 9-12, as in the local round trip, so duplicates make the journey
    // too.
    records[5].replace(8, 4, records[4].substr(8, 4));
    MakeFile(folder / "A.MAS", Spec(kEveryKey), records);
    const Contents source = ReadWhole(folder / "A.MAS");

    Outcome up = Vexrec(folder, {"copy", "A.MAS", remote}, server);
    ASSERT_EQ(up.exit_status, 0) << up.err;
    EXPECT_NE(up.out.find("verified: both hold 3000 records"), std::string::npos) << up.out;
    // Read back through the record manager, not through vexrec, so the copy's own report is not
    // the only witness.
    ExpectSame(ReadWhole(remote, server), source);

    Outcome down = Vexrec(folder, {"copy", remote, "B.MAS"}, server);
    ASSERT_EQ(down.exit_status, 0) << down.err;
    ExpectSame(ReadWhole(folder / "B.MAS"), source);

    ASSERT_EQ(Vexrec(folder, {"save", remote, "R.SAV"}, server).exit_status, 0);
    // Loaded without the server's setting: the save file alone has to be enough to make the file
    // again.
    ASSERT_EQ(Vexrec(folder, {"load", "C.MAS", "R.SAV"}).exit_status, 0);
    ExpectSame(ReadWhole(folder / "C.MAS"), source);

    Outcome checked = Vexrec(folder, {"check", remote}, server);
    EXPECT_EQ(checked.exit_status, 0) << checked.out;

    // A load into a file that holds records needs --append; one that then meets a duplicate on
    // the server leaves it as it was.
    Outcome refused = Vexrec(folder, {"load", remote, "R.SAV"}, server);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("already holds 3000 records"), std::string::npos) << refused.err;
    Outcome twice = Vexrec(folder, {"load", remote, "R.SAV", "--append"}, server);
    EXPECT_EQ(twice.exit_status, 3);
    // The server file holds all the records already, so the very first one of the save file is the
    // duplicate.
    EXPECT_NE(twice.err.find("record 1 of R.SAV"), std::string::npos) << twice.err;
    ExpectSame(ReadWhole(remote, server), source);
}

TEST(PgVexrec, CheckNamesADescriptionThatDoesNotFitTheRecords) {
    const std::string server = TestServer();
    if (server.empty()) GTEST_SKIP() << kNoTestServer;
    TempFolder folder;
    const std::string name = "VEXRECCHECK" + std::to_string(getpid()) + ".MAS";
    MakeFile(folder / "A.MAS", Spec(kEveryKey), Made(50, 40));
    ASSERT_EQ(Vexrec(folder, {"copy", "A.MAS", "server:" + name}, server).exit_status, 0);
    // Changes the stored description behind the record manager's back. The file is found by the
    // end of its name, and the process number in it keeps other files from matching.
    ASSERT_EQ(std::system(("psql -q '" + server +
                           "' -c \"UPDATE recmgr_key_segments SET extended_type = 300 WHERE"
                           " key_number = 0 AND file_id = (SELECT id FROM recmgr_files WHERE name"
                           " LIKE '%" +
                           name + "')\" >/dev/null")
                              .c_str()),
              0);
    Outcome checked = Vexrec(folder, {"check", "server:" + name}, server);
    // Status 1, as for a local file: the mismatch is something check reports, not an error that
    // keeps it from working.
    EXPECT_EQ(checked.exit_status, 1);
    EXPECT_NE(checked.out.find("the file's description: key 0 segment 0: extended type 300 out of "
                               "range"),
              std::string::npos)
        << checked.out << checked.err;
}

// The private server asks the role vex_password_test for its password (and trusts every other
// local connection): a wrong one gives the server's reason, never the password nor the setting.
TEST(PgVexrec, AWrongPasswordGivesTheServersReasonAndNeitherPasswordNorSetting) {
    const std::string server = TestServer();
    if (server.empty()) GTEST_SKIP() << kNoTestServer;
    // The role is dropped and made anew, so an earlier run cannot leave a different password
    // behind. ON_ERROR_STOP makes psql report a failed statement in its exit status.
    ASSERT_EQ(std::system(("psql -q '" + server +
                           "' -v ON_ERROR_STOP=1 -c 'DROP ROLE IF EXISTS vex_password_test'"
                           " -c \"CREATE ROLE vex_password_test LOGIN PASSWORD 'Right-Pw-7'\""
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    TempFolder folder;
    const std::string wrong = server + " user=vex_password_test password=Wrong-Pw-3";
    // std::system returns the wait status, with the exit status in the second byte: psql ends with
    // 2 when it cannot connect, and 2 * 256 = 512. This shows first that the server really asks
    // for the password.
    ASSERT_EQ(std::system(("psql -q '" + wrong + "' -c 'SELECT 1' >/dev/null 2>&1").c_str()), 512)
        << "the server let a wrong password in";
    const std::string reason = "password authentication failed for user \"vex_password_test\"";

    Outcome o = Vexrec(folder, {"stat", "server:CUSTOMER.MAS"}, wrong);
    // The refused connection counts as a failure of the record manager, hence 3.
    EXPECT_EQ(o.exit_status, 3) << o.err;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;

    // mkcust, asked to make its file there, says the same.
    const std::string folder_setting = folder.path.string();
    // The same helper starts another program here, with the folder as its only argument and the
    // wrong setting as its server.
    const pid_t mkcust = Start(folder, {folder_setting}, wrong, MKCUST_PATH);
    Outcome m = Finish(folder, mkcust);
    EXPECT_NE(m.exit_status, 0) << m.out << m.err;
    // Either stream will do, so the two are joined before the search.
    EXPECT_NE((m.out + m.err).find(reason), std::string::npos) << m.out << m.err;

    // Both streams of both programs are searched for the password, the setting it was part of, and
    // the server's setting without it, since a message could repeat any of these.
    for (const Outcome* said : {&o, &m})
        for (const std::string& secret : {std::string("Wrong-Pw-3"), wrong, server}) {
            EXPECT_EQ(said->out.find(secret), std::string::npos) << secret << ": " << said->out;
            EXPECT_EQ(said->err.find(secret), std::string::npos) << secret << ": " << said->err;
        }
}

}  // namespace
}  // namespace vex::vexrec
