// The lines left for the user after a record-manager status ended the run.
#include "programs/common/advice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vex::programs {
namespace {

// Builds the facts for one status. The server's reason deliberately has no full stop at its end,
// so the tests can see that one is added, and the meaning is a fixed word so that expected lines
// do not depend on the real status texts.
RecordManagerFacts Facts(int status, bool server = false) {
    return {.file = "CUSTOMER.MAS",
            .where = server ? "on the server that RECMGR_SERVER names (service 'shop')"
                            : "in /home/ann/shop",
            .server = server,
            .problem = server ? "connection to server on socket \"/run/x/.s.PGSQL.5432\" failed: "
                                "No such file or directory"
                              : "",
            .status = status,
            .meaning = "words"};
}

TEST(Advice, NamesTheFileTheFolderAndTheNextStep) {
    struct Case {
        RecordManagerFacts facts;
        std::string use, create;
    };
    // An empty expected text means that side is not compared for the case. Status 12 has its own
    // sentence in UseAdvice but falls to the general line in CreateAdvice, while 59 is checked for
    // CreateAdvice alone.
    const Case cases[] = {
        {Facts(12),
         "CUSTOMER.MAS is not in /home/ann/shop (status 12, words). Run mkcust in that folder to "
         "create it, then start vexdemo again.",
         "CUSTOMER.MAS was not created in /home/ann/shop (status 12, words)."},
        {Facts(46),
         "this user may not change CUSTOMER.MAS in /home/ann/shop (status 46, words). Ask for "
         "write access to the file and its folder.",
         "CUSTOMER.MAS cannot be created in /home/ann/shop: this user may not write there "
         "(status 46, words)."},
        {Facts(2, true),
         "the record manager's server could not be reached (the files are on the server that "
         "RECMGR_SERVER names (service 'shop')): connection to server on socket "
         "\"/run/x/.s.PGSQL.5432\" failed: No such file or directory.",
         ""},
        {Facts(59), "", "CUSTOMER.MAS is already in /home/ann/shop; nothing was changed."},
    };
    for (const Case& c : cases) {
        if (!c.use.empty()) {
            EXPECT_EQ(UseAdvice(c.facts, "vexdemo"), c.use);
        }
        if (!c.create.empty()) {
            EXPECT_EQ(CreateAdvice(c.facts), c.create);
        }
    }
    // Both functions must give the same line for an unreachable server, which is why the table
    // leaves the create text of that case empty.
    EXPECT_EQ(CreateAdvice(Facts(2, true)), UseAdvice(Facts(2, true), "vexdemo"));
}

TEST(Advice, AFolderInASuggestedCommandIsOneShellWord) {
    // The cases cover a plain path left as it is, a space, a command substitution, a quote
    // followed by a semicolon, and the empty text. In the C++ literal, '\\'' stands for the four
    // characters '\'' that the shell reads.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/shop-2", "/home/ann/shop-2"},
        {"/home/ann/Shop Files", "'/home/ann/Shop Files'"},
        {"/tmp/$(rm -rf ~)", "'/tmp/$(rm -rf ~)'"},
        {"/tmp/ann's; ls", "'/tmp/ann'\\''s; ls'"},
        {"", "''"},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(ShellWord(text), word) << text;
}

}  // namespace
}  // namespace vex::programs
