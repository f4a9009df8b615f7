// Which server of a multi-host connection string the record manager asks libpq for: the
// writable one, unless the string (or the environment) already keeps to it; never a value that
// would let changes go to a standby.
#include "vex/recmgr/pg/pg_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace vex::recmgr {
namespace {

TEST(PgTargetTest, AsksForTheWritableServerAndRefusesAStandby) {
    unsetenv("PGTARGETSESSIONATTRS");
    struct Case {
        const char* conninfo;
        const char* attrs;  // what is passed ahead of the string
        bool refused;
    };
    for (const Case& c : {
             Case{"host=a,b dbname=shop", "read-write", false},
             Case{"postgresql://a,b/shop", "read-write", false},
             Case{"service='shop'", "read-write", false},
             Case{"host=a,b target_session_attrs=read-write", "", false},
             Case{"postgresql://a,b/shop?target_session_attrs=primary", "", false},
             Case{"host=a,b target_session_attrs=any", "", true},
             Case{"host=a,b target_session_attrs=read-only", "", true},
             Case{"postgresql://a,b/shop?target_session_attrs=standby", "", true},
             Case{"host=a target_session_attrs=prefer-standby", "", true},
             // Not a string libpq can read: left for the connection to report.
             Case{"host='a", "read-write", false},
         }) {
        const SessionTarget t = WriteTarget(c.conninfo);
        EXPECT_EQ(t.attrs, c.attrs) << c.conninfo;
        EXPECT_EQ(!t.refused.empty(), c.refused) << c.conninfo;
    }
}

TEST(PgTargetTest, CountsTheHostsOfTheString) {
    for (const auto& [conninfo, hosts] : std::initializer_list<std::pair<const char*, int>>{
             {"dbname=shop", 1},
             {"host=a dbname=shop", 1},
             {"host=a,b,c dbname=shop", 3},
             {"hostaddr=10.0.0.1,10.0.0.2", 2},
             {"postgresql://a:5432,b:5433/shop", 2},
             {"service='shop'", 1},
             {"host='a", 1},
         })
        EXPECT_EQ(HostCount(conninfo), hosts) << conninfo;
}

TEST(PgTargetTest, TheEnvironmentCountsAsTheUsersWordAndIsNeverShownUnlessKnown) {
    setenv("PGTARGETSESSIONATTRS", "primary", 1);
    EXPECT_EQ(WriteTarget("host=a,b").attrs, "");
    EXPECT_EQ(WriteTarget("host=a,b").refused, "");
    setenv("PGTARGETSESSIONATTRS", "standby", 1);
    EXPECT_NE(WriteTarget("host=a,b")
                  .refused.find("target_session_attrs=standby in "
                                "PGTARGETSESSIONATTRS"),
              std::string::npos);
    // The string's own value goes first.
    EXPECT_EQ(WriteTarget("host=a,b target_session_attrs=read-write").refused, "");
    // A value libpq does not know is not repeated (it might be anything the user typed).
    setenv("PGTARGETSESSIONATTRS", "secret-word", 1);
    const std::string why = WriteTarget("host=a,b").refused;
    EXPECT_NE(why, "");
    EXPECT_EQ(why.find("secret-word"), std::string::npos);
    unsetenv("PGTARGETSESSIONATTRS");
}

}  // namespace
}  // namespace vex::recmgr
