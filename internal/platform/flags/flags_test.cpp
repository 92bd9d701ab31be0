#include "internal/platform/flags/flags.hpp"

#include <gtest/gtest.h>

namespace vorn::flags {
namespace {

constexpr char kUsage[] =
    "Usage of vorn:\n"
    "  -db-path string\n"
    "    \tpath to SQLite database file (overrides database.dsn from config and env)\n"
    "  -log-level string\n"
    "    \tlogging level: debug, info, warn, error, dpanic, panic, fatal (overrides log.level "
    "from config and env)\n"
    "  -workflow-db-path string\n"
    "    \tpath to workflow SQLite database file (overrides workflow.db from config and env)\n";

// The backend's three flags.
struct BackendFlags {
  BackendFlags() : fs_("vorn") {
    // Declared out of order: the usage lists them by name.
    fs_.String("workflow-db-path", &workflow_, "",
               "path to workflow SQLite database file (overrides workflow.db from config and env)");
    fs_.String("log-level", &level_, "",
               "logging level: debug, info, warn, error, dpanic, panic, fatal (overrides "
               "log.level from config and env)");
    fs_.String("db-path", &db_, "",
               "path to SQLite database file (overrides database.dsn from config and env)");
  }
  FlagSet fs_;
  std::string db_, workflow_, level_;
};

class FlagSetTest : public ::testing::Test, public BackendFlags {};

TEST_F(FlagSetTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string db, level;
    std::vector<std::string> rest;
  } cases[] = {
      {{"-db-path", "a.db"}, "a.db", "", {}},
      {{"-db-path=a.db"}, "a.db", "", {}},
      {{"--db-path", "a.db"}, "a.db", "", {}},
      {{"--db-path=a=b.db"}, "a=b.db", "", {}},
      {{"-db-path="}, "", "", {}},
      // The next argument is the value even when it looks like a flag.
      {{"-log-level", "-db-path"}, "", "-db-path", {}},
      {{"-db-path", "x", "-db-path", "y"}, "y", "", {}},
      // The first argument that is not a flag ends parsing; so does "--", which is consumed.
      {{"-db-path", "a", "serve", "-log-level", "x"}, "a", "", {"serve", "-log-level", "x"}},
      {{"--", "-db-path", "a"}, "", "", {"-db-path", "a"}},
      {{"-", "-db-path", "a"}, "", "", {"-", "-db-path", "a"}},
      {{}, "", "", {}},
  };
  for (const auto& c : cases) {
    BackendFlags fresh;
    std::string err;
    EXPECT_EQ(fresh.fs_.Parse(c.args, err), FlagSet::Outcome::kOk) << c.args.size();
    EXPECT_EQ(err, "");
    EXPECT_EQ(fresh.db_, c.db);
    EXPECT_EQ(fresh.level_, c.level);
    EXPECT_EQ(fresh.workflow_, "");
    EXPECT_EQ(fresh.fs_.Rest(), c.rest);
  }
}

TEST_F(FlagSetTest, HelpPrintsUsage) {
  for (const char* h : {"-h", "-help", "--help", "--h"}) {
    std::string err;
    EXPECT_EQ(fs_.Parse({h}, err), FlagSet::Outcome::kHelp) << h;
    EXPECT_EQ(err, kUsage);
  }
}

TEST_F(FlagSetTest, ErrorsGiveMessageThenUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--verbose=1"}, "flag provided but not defined: -verbose"},
      {{"-db-path"}, "flag needs an argument: -db-path"},
      {{"-db-path", "a", "--log-level"}, "flag needs an argument: -log-level"},
      {{"---db-path"}, "bad flag syntax: ---db-path"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(fs_.Parse(c.args, err), FlagSet::Outcome::kError) << c.message;
    EXPECT_EQ(err, c.message + "\n" + kUsage);
  }
}

TEST(FlagSet, UsageShowsDefaultsAndValueNames) {
  FlagSet fs("prog");
  std::string a, b, c;
  fs.String("b", &b, "", "a one-letter flag");
  fs.String("a", &a, "x\"y", "read `file` first\nthen more");
  fs.String("c", &c, "", "");
  EXPECT_EQ(a, "x\"y");
  EXPECT_EQ(fs.Usage(),
            "Usage of prog:\n"
            "  -a file\n"
            "    \tread file first\n"
            "    \tthen more (default \"x\\\"y\")\n"
            "  -b string\n"
            "    \ta one-letter flag\n"
            "  -c string\n"
            "    \t\n");
}

}  // namespace
}  // namespace vorn::flags
