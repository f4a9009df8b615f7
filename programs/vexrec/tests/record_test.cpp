// vexrec remove, copy --replace, get, update and delete on both storages (the server's only
// when RECMGR_TEST_SERVER names one), and the server's own reason when it cannot be reached.
#include <signal.h>

#include "programs/vexrec/tests/run_vexrec.h"

namespace vex::vexrec {
namespace {

using namespace vex::vexrec::testing;

// Where the tests' files go: a local folder, or the server with names of this process.
struct Place {
    std::string server;  // empty: local
    std::string Name(const std::string& n) const {
        // The process id keeps two runs against one server apart: in process 4321, "A.MAS" becomes
        // "server:VR4321A.MAS". Local names need no such prefix, as each test has its own folder.
        return server.empty() ? n : "server:VR" + std::to_string(getpid()) + n;
    }
};

// Runs each TEST_P below once per storage: the parameter is false for local files, true for the
// server. place_.server stays empty in the local run, and that emptiness is what the helpers and
// the tests branch on.
class Storages : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            place_.server = TestServer();
            // A skip raised in SetUp also keeps the test body from running, so no test goes on to
            // use local files under the server's label.
            if (place_.server.empty()) GTEST_SKIP() << kNoTestServer;
        }
    }
    // A file's name as vexrec and the tests' own reads take it.
    std::string Arg(const std::string& n) const { return place_.Name(n); }
    // Must name the same file as Arg. Locally Arg gives the bare name, for vexrec run with
    // folder_, while the tests' own reads need the folder in front; on the server the two are
    // identical.
    std::string Path(const std::string& n) const {
        return place_.server.empty() ? folder_ / n : place_.Name(n);
    }
    Outcome Run(const std::vector<std::string>& args) const {
        return Vexrec(folder_, args, place_.server);
    }
    // googletest builds a new fixture for every test, so local files never carry over. Files on
    // the server lie outside this folder, which is why the tests remove them by command at their
    // end.
    TempFolder folder_;
    Place place_;
};

// Positions count from 1, so the keys cover bytes 1-30, 41-48 and 31-40 of the 48. The flags
// decide what the tests below may do: key 0 can be changed but not repeated, key 1 cannot be
// changed, key 2 can be both changed and repeated.
const char* const kCustomers = R"({"record_length": 48, "page_size": 1536, "keys": [
    {"segments": [{"position": 1, "length": 30, "flags": 2}]},
    {"segments": [{"position": 41, "length": 8, "flags": 0}]},
    {"segments": [{"position": 31, "length": 10, "flags": 3}]}]})";

// Lays out one 48-byte record: name and phone are filled with spaces on the right, ref on the
// left, so "22" is stored as six spaces and 22. No argument may be longer than its field (30, 10,
// 8), since the unsigned subtraction would wrap round.
std::string Customer(const std::string& name, const std::string& phone, const std::string& ref) {
    return name + std::string(30 - name.size(), ' ') + phone + std::string(10 - phone.size(), ' ') +
           std::string(8 - ref.size(), ' ') + ref;
}

TEST_P(Storages, RemoveAndReplaceAreRefusedWhileAProgramHasTheFileOpen) {
    MakeFile(Path("A.MAS"), Spec(kCustomer), Made(30, 48), place_.server);
    MakeFile(Path("B.MAS"), Spec(kCustomer), Made(5, 48, 7), place_.server);
    const Records a = Read(Path("A.MAS"), place_.server).records;
    {
        // Holds the file only to the end of this block; the copies and the remove that follow need
        // it closed again.
        HeldOpen program(Path("B.MAS"), place_.server);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"remove", Arg("B.MAS")}, {"copy", Arg("A.MAS"), Arg("B.MAS"), "--replace"}}) {
            SCOPED_TRACE(args[0]);
            Outcome o = Run(args);
            EXPECT_EQ(o.exit_status, 3) << o.err;
            EXPECT_NE(o.err.find("a program has it open"), std::string::npos) << o.err;
            EXPECT_EQ(o.out, "");
        }
    }
    // Still B's own 5 records, not A's 30: the refused commands left the contents alone.
    EXPECT_EQ(Read(Path("B.MAS"), place_.server).records.size(), 5u);

    // Nothing holds the file now, so this refusal comes from the records already in the target,
    // and has exit status 1 instead of 3.
    Outcome plain = Run({"copy", Arg("A.MAS"), Arg("B.MAS")});
    EXPECT_EQ(plain.exit_status, 1);
    EXPECT_NE(plain.err.find("already exists and holds 5 records"), std::string::npos);
    Outcome replaced = Run({"copy", Arg("A.MAS"), Arg("B.MAS"), "--replace"});
    ASSERT_EQ(replaced.exit_status, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("to " + Arg("B.MAS") + ", in place of the file that was there;"),
              std::string::npos)
        << replaced.out;
    EXPECT_EQ(Read(Path("B.MAS"), place_.server).records, a);
    // Only a local folder can be listed. Names starting with a dot are passed over, and the rest
    // are sorted because directory_iterator promises no order.
    if (place_.server.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path))
            if (entry.path().filename().string()[0] != '.')
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"A.MAS", "B.MAS"})) << "no file left over";
    }

    Outcome removed = Run({"remove", Arg("B.MAS")});
    ASSERT_EQ(removed.exit_status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed " + Arg("B.MAS") + "\n");
    EXPECT_EQ(Read(Path("B.MAS"), place_.server).opened, recmgr::Status::kFileNotFound);
    // Removing a missing file is an error, not a quiet success.
    Outcome again = Run({"remove", Arg("B.MAS")});
    EXPECT_EQ(again.exit_status, 3);
    EXPECT_NE(again.err.find("status 12"), std::string::npos) << again.err;
    // Into a target that is not there, --replace is a plain copy.
    ASSERT_EQ(Run({"copy", Arg("A.MAS"), Arg("B.MAS"), "--replace"}).exit_status, 0);
    EXPECT_EQ(Read(Path("B.MAS"), place_.server).records, a);
    for (const char* n : {"A.MAS", "B.MAS"})
        EXPECT_EQ(Run({"remove", Arg(n)}).exit_status, 0) << n;
}

TEST_P(Storages, GetUpdateAndDeleteOneRecordWithTheRecordManagersRules) {
    // Ann and Bob share a phone so that key 2 has a duplicate; Eve's is her own.
    MakeFile(Path("C.MAS"), Spec(kCustomers),
             {Customer("Ann", "555-0100", "1"), Customer("Bob", "555-0100", "22"),
              Customer("Eve", "555-0199", "333")},
             place_.server);
    const std::string file = Arg("C.MAS");
    // The key is given without its padding: "22" finds the record whose field holds six spaces and
    // then 22.
    Outcome got = Run({"get", file, "--key", "1", "22", "--layout", "customer"});
    ASSERT_EQ(got.exit_status, 0) << got.err;
    EXPECT_EQ(got.out, "name,phone,reference\r\nBob,555-0100,22\r\n");
    Outcome table =
        Run({"get", file, "--key", "0", "Ann", "--layout", "customer", "--format", "table"});
    EXPECT_EQ(table.out, "name       Ann\nphone      555-0100\nreference  1\n");
    // For a repeated key, get prints every match, whereas update with the same key is refused
    // below because it would not know which record is meant.
    Outcome both = Run({"get", file, "--key", "2", "555-0100", "--layout", "customer"});
    EXPECT_EQ(both.out, "name,phone,reference\r\nAnn,555-0100,1\r\nBob,555-0100,22\r\n");

    // The exit status tells the kinds of refusal apart: 3 comes with a record manager status, 1 is
    // a value or a choice of record vexrec turns down itself, 2 is an argument that does not fit
    // the file or layout.
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        const char* said;
    } const kRefused[] = {
        {{"get", file, "--key", "0", "Zed"}, 3, "status 4"},
        {{"update", file, "--key", "0", "Eve", "--layout", "customer", "phone=12345678901"},
         1,
         "field phone: 11 characters; the field holds 10"},
        {{"update", file, "--key", "0", "Eve", "--layout", "customer", "name=Łucja"},
         1,
         "field name: '\xC5\x81' has no code page 437"},
        {{"update", file, "--key", "0", "Eve", "--layout", "customer", "reference=4"},
         3,
         "status 10"},
        {{"update", file, "--key", "0", "Eve", "--layout", "customer", "name=Bob"}, 3, "status 5"},
        {{"update", file, "--key", "0", "Eve", "--layout", "customer", "colour=red"},
         2,
         "colour=red"},
        {{"update", file, "--key", "2", "555-0100", "--layout", "customer", "name=X"},
         1,
         "2 records have"},
        {{"delete", file, "--key", "1", "4444"}, 3, "status 4"},
        {{"get", file, "--key", "7", "1"}, 2, "has no key 7"},
    };
    for (const Case& c : kRefused) {
        // The last argument is in the trace because several cases share the command "update".
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Outcome o = Run(c.args);
        EXPECT_EQ(o.exit_status, c.exit_status) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    }
    const Records before = Read(Path("C.MAS"), place_.server).records;
    // Stops here on a wrong count, as before[2] would otherwise read past the end.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[2], Customer("Eve", "555-0199", "333")) << "a refused change changed it";

    Outcome updated =
        Run({"update", file, "--key", "1", "333", "--layout", "customer", "name=Eva", "phone=7"});
    ASSERT_EQ(updated.exit_status, 0) << updated.err;
    Outcome deleted = Run({"delete", file, "--key", "0", "Ann"});
    ASSERT_EQ(deleted.exit_status, 0) << deleted.err;
    EXPECT_EQ(deleted.out, "deleted the record of key 0 'Ann' from " + file + "\n");
    // Eva's phone must be "7" and nine spaces, with nothing left of the longer 555-0199. Bob's
    // record also shows that the refused update by shared phone changed nothing in it.
    EXPECT_EQ(Read(Path("C.MAS"), place_.server).records,
              (Records{Customer("Bob", "555-0100", "22"), Customer("Eva", "7", "333")}));
    if (!place_.server.empty()) {
        EXPECT_EQ(Run({"remove", file}).exit_status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, Storages, ::testing::Values(false, true),
                         [](const auto& param_info) {
                             return std::string(param_info.param ? "Pgsql" : "Local");
                         });

// Not tied to Storages, because the first two settings fail without any test server; only the
// third needs one.
TEST(PgServerReason, EveryMessageGivesTheServersOwnWordsAndNoPassword) {
    TempFolder folder;
    const std::string server = TestServer();
    struct Case {
        std::string setting;
        std::vector<std::string> said;
    };
    // A host that starts with a slash makes libpq look for a Unix socket in that folder, hence the
    // socket path in the expected message.
    std::vector<Case> cases = {
        {"host=/nonexistent password=Sesame123 connect_timeout=5",
         {"could not be reached", "/nonexistent/.s.PGSQL.5432", "No such file or directory"}},
        {"vexrec-no-such-service", {"could not be reached", "vexrec-no-such-service"}},
    };
    if (!server.empty())
        cases.push_back({server + " user=vexrec_nobody password=Sesame123",
                         {"could not be reached", "vexrec_nobody"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // The file need not exist: the connection fails before any command can look for it.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"stat", "server:CUSTOMER.MAS"},
                 {"remove", "server:CUSTOMER.MAS"},
                 {"get", "server:CUSTOMER.MAS", "--key", "0", "Ann"}}) {
            Outcome o = Vexrec(folder, args, c.setting);
            EXPECT_EQ(o.exit_status, 3) << o.err;
            for (const std::string& s : c.said)
                EXPECT_NE(o.err.find(s), std::string::npos) << args[0] << ": " << o.err;
            EXPECT_EQ(o.err.find("Sesame123"), std::string::npos) << o.err;
        }
    }
}

}  // namespace
}  // namespace vex::vexrec
