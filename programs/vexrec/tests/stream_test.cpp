// "-" for standard input and output, and the smaller things a user meets: a CSV with a
// byte-order mark, JSON lines with numbers, "1 record", the next step after status 12, exit
// status 3 for every record-manager status.
#include "programs/vexrec/tests/run_vexrec.h"

namespace vex::vexrec {
namespace {

using namespace vex::vexrec::testing;

TEST(Streams, ASaveThroughAPipeIsTheSaveFileByteForByteAndLoadsTheSameRecords) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(kKeys);
    MakeFile(folder / "A.MAS", spec, Made(2000, spec.record_length));
    ASSERT_EQ(Vexrec(folder, {"save", "A.MAS", "FILE.SAV"}).exit_status, 0);
    // A shell pipeline normally ends with its last command's status, here cat's, so a failing save
    // shows through the error output and the byte comparison.
    Outcome piped = Shell(folder, "\"$VEXREC\" save A.MAS - | cat > PIPE.SAV");
    ASSERT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(Slurp(folder / "PIPE.SAV"), Slurp(folder / "FILE.SAV"));

    // save's standard output is the pipe, so the text compared below is load's alone.
    Outcome through = Shell(folder, "\"$VEXREC\" save A.MAS - | \"$VEXREC\" load B.MAS -");
    ASSERT_EQ(through.exit_status, 0) << through.err;
    EXPECT_EQ(through.out,
              "loaded 2000 records from standard input into B.MAS (created with the save file's "
              "description)\n");
    EXPECT_EQ(Read(folder / "B.MAS").records, Read(folder / "A.MAS").records);

    // A stream cut short or changed loads nothing, into a new file or an old one.
    MakeFile(folder / "OLD.MAS", spec, {});
    // head keeps the first 50000 bytes, so the missing end must be noticed; sed turns the first x
    // of each line into y and keeps the length, so the content must be checked too.
    for (const char* damaged : {"head -c 50000 FILE.SAV", "sed 's/x/y/' FILE.SAV"}) {
        SCOPED_TRACE(damaged);
        for (const char* into : {"NEW.MAS", "OLD.MAS"}) {
            Outcome o = Shell(folder, std::string(damaged) + " | \"$VEXREC\" load " + into + " -");
            EXPECT_EQ(o.exit_status, 1) << o.err;
            EXPECT_NE(o.err.find("standard input"), std::string::npos) << o.err;
        }
        // A refused load may not leave behind the file it would have created; the next kind of
        // damage again starts without NEW.MAS.
        EXPECT_FALSE(fs::exists(folder / "NEW.MAS"));
        EXPECT_TRUE(Read(folder / "OLD.MAS").records.empty());
    }

    // A description from standard input.
    Outcome made =
        Shell(folder, "\"$VEXREC\" stat A.MAS --json | \"$VEXREC\" create C.MAS --from -");
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_TRUE(recmgr::SameRecordsAndKeys(Read(folder / "C.MAS").spec, spec));
}

// The shell opens the redirection before vexrec starts, so the program is handed an output that
// already is the record file. Neither >> nor 1<> empties it on opening; a plain > would, before
// vexrec could refuse.
TEST(Streams, StandardOutputOntoARecordManagerFileOrItsLogIsRefusedAndNothingIsLost) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(kKeys);
    const Records records = Made(200, spec.record_length);
    MakeFile(folder / "A.MAS", spec, records);
    MakeFile(folder / "B.MAS", spec, records);
    fs::create_symlink("A.MAS", folder.path / "LINK");
    // LINK reaches A.MAS by another name while B.MAS is being saved, and 2>&1 sends error text
    // there too, so even the refusal's message must stay out of the file. With 1<> writing would
    // start at offset 0.
    for (const char* line :
         {"\"$VEXREC\" save A.MAS - >> A.MAS", "\"$VEXREC\" save A.MAS - >> A.MAS-wal",
          "\"$VEXREC\" save A.MAS - >> a.mas-WAL", "\"$VEXREC\" save B.MAS - >> LINK 2>&1",
          "\"$VEXREC\" dump A.MAS --layout customer >> A.MAS",
          "\"$VEXREC\" stat B.MAS 1<> A.MAS"}) {
        SCOPED_TRACE(line);
        const std::string before = Slurp(folder / "A.MAS");
        const Outcome o = Shell(folder, line);
        EXPECT_EQ(o.exit_status, 1) << o.err;
        EXPECT_TRUE(Slurp(folder / "A.MAS") == before);
        EXPECT_EQ(Read(folder / "A.MAS").records, records);
        for (const char* side : {"A.MAS-wal", "a.mas-WAL"})
            if (fs::exists(folder / side)) {
                // The shell itself creates the redirection's target, so a log name may exist
                // afterwards, but it must hold nothing.
                EXPECT_EQ(fs::file_size(folder / side), 0u);
            }
    }
    // Into a file of its own, by any redirection, it goes as before.
    const Outcome fine = Shell(folder, "\"$VEXREC\" save A.MAS - >> OUT.SAV 2>&1");
    EXPECT_EQ(fine.exit_status, 0) << Slurp(folder / "OUT.SAV");
}

TEST(Streams, CsvWithAByteOrderMarkFromStandardInputAndTypedJsonLines) {
    TempFolder folder;
    MakeFile(folder / "C.MAS", Spec(kCustomer), {});
    // The first three bytes are the UTF-8 byte-order mark; kept, they would become part of the
    // first column's name, which would then match no field.
    Write(folder / "IN.CSV",
          "\xEF\xBB\xBFname,phone,reference\r\nAnn,555-0100,42\r\nBob,,007\r\nEve,1,\r\n");
    Outcome loaded = Shell(folder, "\"$VEXREC\" load C.MAS - --layout customer --csv < IN.CSV");
    ASSERT_EQ(loaded.exit_status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "loaded 3 records from standard input into C.MAS\n");
    Outcome lines = Vexrec(folder, {"dump", "C.MAS", "--layout", "customer", "--format", "jsonl"});
    // One field takes three JSON forms: 42 is a number, 007 stays a string because a number would
    // lose its zeros, and an empty reference is null. phone is text, so 1 keeps its quotes.
    EXPECT_EQ(lines.out,
              "{\"name\":\"Ann\",\"phone\":\"555-0100\",\"reference\":42}\n"
              "{\"name\":\"Bob\",\"phone\":\"\",\"reference\":\"007\"}\n"
              "{\"name\":\"Eve\",\"phone\":\"1\",\"reference\":null}\n");

    MakeFile(folder / "ONE.MAS", Spec(kCustomer), {});
    Write(folder / "ONE.CSV", "name,phone,reference\r\nAnn,1,2\r\n");
    EXPECT_EQ(Vexrec(folder, {"load", "ONE.MAS", "ONE.CSV", "--layout", "customer", "--csv"}).out,
              "loaded 1 record from ONE.CSV into ONE.MAS\n");
    // The comma is part of the check, since a plural after the 1 would not match.
    EXPECT_NE(Vexrec(folder, {"copy", "ONE.MAS", "TWO.MAS"}).out.find("both hold 1 record,"),
              std::string::npos);
}

TEST(Statuses, AMissingFileNamesTheNextStepAndEveryStatusEndsWith3) {
    TempFolder folder;
    Write(folder / "IN.CSV", "name,phone,reference\r\n");
    Outcome missing =
        Vexrec(folder, {"load", "CUSTOMER.MAS", "IN.CSV", "--layout", "customer", "--csv"});
    EXPECT_EQ(missing.exit_status, 3);
    EXPECT_NE(missing.err.find("status 12"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("vexrec create CUSTOMER.MAS --like"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("mkcust"), std::string::npos) << missing.err;

    // A record of 3 bytes is one short of the smallest allowed, while the page size is a multiple
    // of 512 and the 2-byte key fits. The record length is thus what status 28 answers.
    Write(
        folder / "BAD.JSON",
        R"({"record_length": 3, "page_size": 1536, "keys": [{"segments": [{"position": 1, "length": 2}]}]})");
    Outcome refused = Vexrec(folder, {"create", "X.MAS", "--from", "BAD.JSON"});
    EXPECT_EQ(refused.exit_status, 3) << refused.err;
    EXPECT_NE(refused.err.find("status 28"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder / "X.MAS"));
}

TEST(Statuses, TheNewCommandsUsageErrorsEndWith2AndChangeNothing) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(3, 48));
    // These lines are wrong in their form, for example get with key number 0 but no value, or
    // update with a layout but no change and with a change but no layout.
    const std::vector<std::string> kUsage[] = {
        {"recover", "A.MAS"},
        {"recover", "A.MAS", "B.MAS", "--like", "A.MAS", "--from", "X.JSON"},
        {"recover", "A.MAS", "B.MAS", "--json"},
        {"remove"},
        {"remove", "A.MAS", "B.MAS"},
        {"get", "A.MAS", "--key", "0"},
        {"get", "A.MAS", "--key", "0", "x", "--format", "jsonl"},
        {"update", "A.MAS", "--key", "0", "x", "--layout", "customer"},
        {"update", "A.MAS", "--key", "0", "x", "name=Y"},
        {"delete", "A.MAS", "--key", "0"},
        {"copy", "A.MAS", "--replace"},
        {"save", "A.MAS", "-", "--replace"},
    };
    for (const auto& args : kUsage) {
        SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
        Outcome o = Vexrec(folder, args);
        EXPECT_EQ(o.exit_status, 2) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Read(folder / "A.MAS").records.size(), 3u);
    EXPECT_FALSE(fs::exists(folder / "B.MAS"));
}

}  // namespace
}  // namespace vex::vexrec
