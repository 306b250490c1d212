/*
 * Checks how a configuration file is found, how its YAML becomes a Node tree, and how the getters
 * turn texts into typed values or errors. The search tests build small trees in a temporary
 * directory and look at which candidate ReadInConfig() takes. The value tests share a fixture
 * whose load() writes a YAML text, sets the environment prefix and reads the file, so getters that
 * depend on either must run after it. The parser tests call ParseYaml() directly, without a
 * Loader. Many error messages are compared word for word, so rewording one in the loader means
 * changing it here too.
 */
#include "platform/configloader/loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vd::configloader {
namespace {

struct SearchCase {
  const char* name;
  std::vector<std::string> files;  // relative paths; a trailing '/' makes a directory
  std::vector<std::string> dirs;   // search directories, relative to the temporary one
  std::string want;                // the file used, relative; empty: none found
};

TEST(LoaderSearch, Table) {
  // In each row at most one entry of `files` is the right answer; the others are decoys that a
  // wrong order of extensions or directories would pick. In "first directory wins" the decoy has a
  // better extension but lies in the second directory, which shows that all candidates of one
  // directory are tried before the next directory.
  const SearchCase cases[] = {
      {"bare name", {"a/validator.yaml"}, {"a"}, "a/validator.yaml"},
      {"extension before the bare name",
       {"a/validator.yaml", "a/validator.yaml.yml"},
       {"a"},
       "a/validator.yaml.yml"},
      {"extension order",
       {"a/validator.yaml.ini", "a/validator.yaml.env", "a/validator.yaml.toml",
        "a/validator.yaml.json"},
       {"a"},
       "a/validator.yaml.json"},
      {"later extensions in order",
       {"a/validator.yaml.ini", "a/validator.yaml.dotenv"},
       {"a"},
       "a/validator.yaml.dotenv"},
      {"first directory wins",
       {"a/validator.yaml", "b/validator.yaml.json"},
       {"a", "b"},
       "a/validator.yaml"},
      {"a directory named like the file is passed over",
       {"a/validator.yaml/", "b/validator.yaml"},
       {"a", "b"},
       "b/validator.yaml"},
      {"a directory named like a candidate is passed over",
       {"a/validator.yaml.json/", "a/validator.yaml"},
       {"a"},
       "a/validator.yaml"},
      {"missing directory", {"b/validator.yaml"}, {"nope", "b"}, "b/validator.yaml"},
      {"nothing", {"a/other.yaml"}, {"a"}, ""},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    tests::TempDir tmp;
    for (const std::string& file : c.files) {
      if (file.ends_with('/')) {
        std::filesystem::create_directories(tmp.path() / file);
      } else {
        // An empty document parses as an empty mapping, so whether ReadInConfig() succeeds depends
        // here on the search alone.
        tmp.Write(file, "");
      }
    }
    Loader loader;
    loader.SetConfigName("validator.yaml");
    for (const std::string& dir : c.dirs) loader.AddConfigPath(tmp.str() + "/" + dir);
    Status read = loader.ReadInConfig();
    if (c.want.empty()) {
      // A failed ASSERT leaves the whole test function, so the rows after it do not run; a failed
      // EXPECT lets them go on.
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().Is(ErrorKind::kNotFound));
    } else {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(loader.ConfigFileUsed(), tmp.str() + "/" + c.want);
    }
  }
}

TEST(LoaderSearch, NotFoundNamesEachDirectoryOnce) {
  tests::TempDir tmp;
  tests::ScopedEnv env;
  // The working directory has to be the temporary one before "." is added, because "." must
  // normalise to the same text as tmp.str() to be recognised as a repeat.
  env.Chdir(tmp.str());
  Loader loader;
  loader.SetConfigName("validator.yaml");
  loader.AddConfigPath(tmp.str());
  loader.AddConfigPath("");
  loader.AddConfigPath(".");  // the same directory again
  // The trailing slash is gone in the expected message, which shows the normalised form. The test
  // relies on this directory holding no candidate on the machine that runs it.
  loader.AddConfigPath("/opt/quorvex/validator/config/");
  Status read = loader.ReadInConfig();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "Config File \"validator.yaml\" Not Found in \"[" + tmp.str() +
                                        " /opt/quorvex/validator/config]\"");
}

TEST(LoaderSearch, NotFoundQuotesOddNames) {
  Loader loader;
  loader.SetConfigName("a\"b\n");
  loader.AddConfigPath("/nonexistent/\t\"x\"");
  Status read = loader.ReadInConfig();
  ASSERT_FALSE(read);
  // In the raw string each backslash is a real character: the message must hold the escapes \" and
  // \n and \t, not the quote, line break and tab themselves, so it stays on one line.
  EXPECT_EQ(read.error().message(),
            R"(Config File "a\"b\n" Not Found in "[/nonexistent/\t\"x\"]")");
}

// A loader over one file in a temporary directory, with the prefix "VD".
class LoaderValues : public ::testing::Test {
 protected:
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only load(): the
  // calling test runs on, and its own checks then fail as well. The first ReadInConfig() message
  // in the output is the one to look at.
  void load(std::string_view yaml) {
    tmp_.Write("app.yaml", yaml);
    loader_.SetConfigName("app.yaml");
    loader_.AddConfigPath(tmp_.str());
    loader_.SetEnvPrefix("VD");
    loader_.SetEnvKeyReplacer(".", "_");
    Status read = loader_.ReadInConfig();
    ASSERT_TRUE(read) << read.error().message();
  }

  tests::TempDir tmp_;
  tests::ScopedEnv env_;
  // GoogleTest builds a new fixture object for each TEST_F, so defaults and file contents do not
  // carry over from one test to the next.
  Loader loader_;
};

// Each key has a different set of sources, and each value names its source: d for default, f for
// file, e for environment. For a.in_env all three exist (d3, f3, e3) and e3 must win; for
// a.empty_env the variable is set but empty, so f4 from the file wins over d4.
TEST_F(LoaderValues, EnvironmentOverFileOverDefault) {
  loader_.SetDefault("a.only_default", "d1");
  loader_.SetDefault("a.in_file", "d2");
  loader_.SetDefault("a.in_env", "d3");
  loader_.SetDefault("a.empty_env", "d4");
  env_.Set("VD_A_IN_ENV", "e3");
  env_.Set("VD_A_EMPTY_ENV", "");
  env_.Set("VD_A_FILE_ONLY", "e5");
  env_.Set("VD_A_NOWHERE", "e6");
  load("A:\n  In_File: f2\n  in_env: f3\n  empty_env: f4\n  file_only: f5\n  nulled:\n");
  const std::pair<const char*, const char*> cases[] = {
      {"a.only_default", "d1"}, {"a.in_file", "f2"},   {"A.IN_ENV", "e3"},
      {"a.empty_env", "f4"},    {"a.file_only", "e5"},  // the file names it, so the env counts
      {"a.nowhere", ""},  // neither default nor in the file: the env is not consulted
      {"a.nulled", ""},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(loader_.GetString(key).value(), want) << key;
  EXPECT_EQ(loader_.EnvName("a.in_env"), "VD_A_IN_ENV");
}

// A null in the file counts as no value, so the lookup goes on to the default instead of stopping
// with an empty text.
TEST_F(LoaderValues, NullInFileFallsBackToDefault) {
  loader_.SetDefault("db.provider", "sqlite");
  load("db:\n  provider: ~\n");
  EXPECT_EQ(loader_.GetString("db.provider").value(), "sqlite");
}

TEST_F(LoaderValues, DefaultKeysInRegistrationOrder) {
  loader_.SetDefault("b.Two", "2");
  loader_.SetDefault("a.one", "1");
  // Differs from the first key only in case, so it replaces that default and keeps its place in
  // the order; no third key appears.
  loader_.SetDefault("b.two", "again");
  EXPECT_EQ(loader_.DefaultKeys(), (std::vector<std::string>{"b.two", "a.one"}));
}

TEST_F(LoaderValues, WeakTyping) {
  load(R"(
t: ["1", t, T, "TRUE", true, True]
f: ["0", f, F, "FALSE", false, False, ""]
n: {a: 42, b: "-7", c: +9, d: "", e: 9223372036854775807, f: -9223372036854775808}
u: {a: 18446744073709551615, b: "0"}
text: {int: 5432, float: 1.50, bool: yes, quoted: "0123"}
list: {comma: "a, b,,c", one: "http://x", empty: "", seq: [a, 1, ~]}
ints: {one: 5432, comma: "5432,+5433,-1", seq: [5432, "5433"], empty: ""}
)");
  // The bounds 6 and 7 must match the lengths of the lists t and f above. Each item is copied in
  // turn into the default of "probe", since the getters take a key and not a text; the file has no
  // "probe", so the default is what GetBool() reads, unless VD_PROBE is set in the environment.
  // The seventh item of f is the empty text, which gives the zero value false.
  for (int i = 0; i < 6; ++i) {
    auto v = loader_.GetStringList("t");
    loader_.SetDefault("probe", v.value()[i]);
    EXPECT_EQ(loader_.GetBool("probe"), true) << v.value()[i];
  }
  for (int i = 0; i < 7; ++i) {
    auto v = loader_.GetStringList("f");
    loader_.SetDefault("probe", v.value()[i]);
    EXPECT_EQ(loader_.GetBool("probe"), false) << v.value()[i];
  }
  EXPECT_EQ(loader_.GetInt64("n.a"), 42);
  EXPECT_EQ(loader_.GetInt64("n.b"), -7);
  EXPECT_EQ(loader_.GetInt64("n.c"), 9);
  EXPECT_EQ(loader_.GetInt64("n.d"), 0);
  EXPECT_EQ(loader_.GetInt64("n.e"), INT64_MAX);
  // The magnitude of the smallest value is one more than INT64_MAX, so reading the digits as a
  // positive signed number and negating afterwards would overflow.
  EXPECT_EQ(loader_.GetInt64("n.f"), INT64_MIN);
  EXPECT_EQ(loader_.GetUint64("u.a"), UINT64_MAX);
  EXPECT_EQ(loader_.GetUint64("u.b"), 0u);
  EXPECT_EQ(loader_.GetString("text.int"), "5432");
  EXPECT_EQ(loader_.GetString("text.float"), "1.50");  // kept as written
  EXPECT_EQ(loader_.GetString("text.bool"), "yes");
  EXPECT_EQ(loader_.GetString("text.quoted"), "0123");
  using List = std::vector<std::string>;
  // Splitting "a, b,,c" at its three commas gives four items: the space before b stays, and the
  // gap between two commas is an item of its own.
  EXPECT_EQ(loader_.GetStringList("list.comma"), (List{"a", " b", "", "c"}));
  EXPECT_EQ(loader_.GetStringList("list.one"), (List{"http://x"}));
  // An empty text gives no items at all, not one empty item, whereas a null inside a sequence
  // keeps its place as an empty text, as the next line shows.
  EXPECT_EQ(loader_.GetStringList("list.empty"), List{});
  EXPECT_EQ(loader_.GetStringList("list.seq"), (List{"a", "1", ""}));
  EXPECT_EQ(loader_.GetStringList("list.absent"), List{});
  using Ints = std::vector<int64_t>;
  EXPECT_EQ(loader_.GetInt64List("ints.one"), Ints{5432});
  EXPECT_EQ(loader_.GetInt64List("ints.comma"), (Ints{5432, 5433, -1}));
  EXPECT_EQ(loader_.GetInt64List("ints.seq"), (Ints{5432, 5433}));
  EXPECT_EQ(loader_.GetInt64List("ints.empty"), Ints{});
  EXPECT_EQ(loader_.GetInt64List("ints.absent"), Ints{});
}

// The file is empty, so the variables count only because each key has a default. The text for
// hosts replaces the default list as a whole; nothing is merged.
TEST_F(LoaderValues, EnvironmentTextIsWeaklyTyped) {
  loader_.SetDefault("flag", "false");
  loader_.SetDefault("port", "1");
  loader_.SetDefault("hosts", std::vector<std::string>{"http://a"});
  env_.Set("VD_FLAG", "T");
  env_.Set("VD_PORT", "6543");
  env_.Set("VD_HOSTS", "http://b,http://c");
  load("");
  EXPECT_EQ(loader_.GetBool("flag"), true);
  EXPECT_EQ(loader_.GetInt64("port"), 6543);
  EXPECT_EQ(loader_.GetStringList("hosts"), (std::vector<std::string>{"http://b", "http://c"}));
}

TEST_F(LoaderValues, DecodeErrorsNameTheKeyButNotTheValue) {
  env_.Set("VD_ENVPORT", "hunter2");
  loader_.SetDefault("envport", "1");
  load(R"(
bool: hunter2
int: hunter2
big: 9223372036854775808
neg: -1
plus: +-1
text: {secret: hunter2}
list: {a: hunter2}
nested: [[hunter2]]
parent: hunter2
ports: {text: "5432,hunter2", gap: "5432,", seq: [5432, [1]], big: [9223372036854775808]}
)");
  // The value of big is 2^63, one above INT64_MAX, and gets its own message. The value +-1 has two
  // signs: dropping the plus and reading the rest would wrongly accept it as -1.
  const std::pair<Result<int64_t>, std::string> ints[] = {
      {loader_.GetInt64("int"), "cannot decode int: expected a signed 64-bit integer"},
      {loader_.GetInt64("big"), "cannot decode big: out of range for a signed 64-bit integer"},
      {loader_.GetInt64("plus"), "cannot decode plus: expected a signed 64-bit integer"},
      {loader_.GetInt64("envport"),
       "cannot decode envport (from VD_ENVPORT): expected a signed 64-bit integer"},
  };
  for (const auto& [result, want] : ints) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), want);
  }
  // Within a list, an item out of range gets the same message as one that is no number, unlike a
  // single integer. The text "5432," splits into "5432" and an empty item, which is an error
  // although an empty text alone reads as 0. Looking below a text, as in parent.child, is also an
  // error and does not count as an absent key.
  const std::pair<Error, std::string> others[] = {
      {loader_.GetBool("bool").error(), "cannot decode bool: expected a boolean"},
      {loader_.GetUint64("neg").error(), "cannot decode neg: expected an unsigned 64-bit integer"},
      {loader_.GetString("text").error(), "cannot decode text: expected a text, found a mapping"},
      {loader_.GetStringList("list").error(),
       "cannot decode list: expected a list of texts, found a mapping"},
      {loader_.GetStringList("nested").error(),
       "cannot decode nested: expected a list of texts, found a list in it"},
      {loader_.GetInt64List("ports.text").error(),
       "cannot decode ports.text: expected a list of signed 64-bit integers"},
      {loader_.GetInt64List("ports.gap").error(),
       "cannot decode ports.gap: expected a list of signed 64-bit integers"},
      {loader_.GetInt64List("ports.big").error(),
       "cannot decode ports.big: expected a list of signed 64-bit integers"},
      {loader_.GetInt64List("ports.seq").error(),
       "cannot decode ports.seq: expected a list of signed 64-bit integers, found a list in it"},
      {loader_.GetInt64List("list").error(),
       "cannot decode list: expected a list of signed 64-bit integers, found a mapping"},
      {loader_.GetString("parent.child").error(),
       "cannot decode parent.child: parent in the file is a text, not a mapping"},
  };
  for (const auto& [error, want] : others) {
    EXPECT_EQ(error.message(), want);
    // The exact comparison already excludes the value; this check still fails if an expected text
    // in the table is ever edited to contain it.
    EXPECT_EQ(error.message().find("hunter2"), std::string::npos);
  }
}

TEST(ParseYaml, Failures) {
  // The rows that give only the prefix are invalid YAML, whose reason is not pinned here. The two
  // with a full message are valid YAML whose root is a list or a scalar.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a: [1, 2", "While parsing config: "},
      {"a: b: c", "While parsing config: "},
      {"- a\n- b\n", "While parsing config: the document is not a mapping of keys"},
      {"just text", "While parsing config: the document is not a mapping of keys"},
      {"a: *missing", "While parsing config: "},
  };
  for (const auto& [doc, prefix] : cases) {
    auto r = ParseYaml(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_TRUE(r.error().message().starts_with(prefix)) << r.error().message();
  }
}

TEST(ParseYaml, EmptyDocumentsAndOddKeys) {
  for (std::string_view doc : {"", "# only a comment\n", "~\n", "---\n"}) {
    auto r = ParseYaml(doc);
    ASSERT_TRUE(r) << doc;
    EXPECT_EQ(r->kind, Node::Kind::kMap);
    EXPECT_TRUE(r->members.empty());
  }
  // Of the three entries, the one whose key is the list [a, b] is dropped without an error; the
  // integer key 1 is stored as the text "1".
  auto r = ParseYaml("? [a, b]\n: 1\nKey: x\n1: z\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 2u);
  EXPECT_EQ(r->members.at("key").text, "x");
  EXPECT_EQ(r->members.at("1").text, "z");
}

TEST(ParseYaml, DuplicateKeys) {
  // Keys are compared in lower case but reported as written, at the place of the second spelling.
  // Lines and columns count from 1: in "a: {b: 1, B: 2}" the b is the 5th character and the B the
  // 11th. In the last row the keys hold a real line break, which the message escapes again.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"a: 1\na: 2\n", "line 2, column 1: duplicate key \"a\" (first at line 1, column 1)"},
      {"database:\n  provider: a\n  provider: b\n",
       "line 3, column 3: duplicate key \"provider\" (first at line 2, column 3)"},
      {"relay: {hosts: [x]}\nx: 1\nRELAY:\n  hostsSource: y\n",
       "line 3, column 1: duplicate key \"RELAY\" (first at line 1, column 1)"},
      {"a:\n  b:\n    c: 1\n    C: 2\n",
       "line 4, column 5: duplicate key \"C\" (first at line 3, column 5)"},
      {"a: {b: 1, B: 2}", "line 1, column 11: duplicate key \"B\" (first at line 1, column 5)"},
      {"base: &b {k: 1, k: 2}\nuse: *b\n",
       "line 1, column 17: duplicate key \"k\" (first at line 1, column 11)"},
      {"\"a\\nb\": 1\n\"A\\nB\": 2\n",
       "line 2, column 1: duplicate key \"A\\nB\" (first at line 1, column 1)"},
  };
  for (const auto& [doc, want] : refused) {
    auto r = ParseYaml(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(r.error().message(), "While parsing config: " + std::string(want));
  }
  // The same key in sibling mappings, through an alias, or beside a merge that names it.
  for (std::string_view doc : {"a: {k: 1}\nb: {k: 2}\n", "a: &x {k: 1}\nb: *x\nc: [*x, *x]\n",
                               "a: &x {k: 1}\nb: {<<: *x, k: 2}\n"}) {
    EXPECT_TRUE(ParseYaml(doc)) << doc;
  }
}

TEST(ParseYaml, MergeKeys) {
  auto r = ParseYaml(R"(
evm: &evm {enabled: true, timeout: 30s}
slow: &slow {timeout: 5m, gasAmount: 7}
eth: {<<: *evm, rpcUrl: http://e}
base: {Timeout: 1s, <<: [*slow, *evm]}
bnb: {"<<": *evm}
)");
  ASSERT_TRUE(r) << r.error().message();
  // The keys passed here must be in lower case, as stored; at() throws on a missing one, which
  // fails the test. The marker text keeps a node of another kind from passing as an empty text.
  auto text = [&](const char* chain, const char* key) {
    const Node& node = r->members.at(chain).members.at(key);
    return node.kind == Node::Kind::kText ? node.text : "(not a text)";
  };
  EXPECT_EQ(text("eth", "enabled"), "true");
  EXPECT_EQ(text("eth", "timeout"), "30s");
  EXPECT_EQ(text("eth", "rpcurl"), "http://e");
  EXPECT_EQ(text("base", "timeout"), "1s");  // the mapping's own key wins
  EXPECT_EQ(text("base", "gasamount"), "7");
  EXPECT_EQ(text("base", "enabled"), "true");
  // The mapping's own Timeout stays 1s, slow then adds gasAmount, and evm adds enabled. Both
  // merged timeouts lose, and the merge key itself is not stored, which leaves three members.
  EXPECT_EQ(r->members.at("base").members.size(), 3u);
  EXPECT_EQ(r->members.at("bnb").members.count("<<"), 1u);  // a quoted "<<" is an ordinary key

  // A scalar cannot be merged, and one scalar in the list is enough to refuse the merge, even
  // beside a valid mapping.
  for (std::string_view doc : {"a: {<<: 5}", "a: {<<: [{b: 1}, x]}"}) {
    auto bad = ParseYaml(doc);
    ASSERT_FALSE(bad) << doc;
    EXPECT_EQ(bad.error().message(),
              "While parsing config: a merge key needs a mapping or a list of mappings");
  }
}

// `levels` anchors, each a list of ten aliases of the one before; the first holds `leaf`.
std::string fanOut(std::string_view leaf, int levels) {
  std::string doc = fmt::format("a0: &a0 {}\n", leaf);
  for (int i = 1; i < levels; ++i) {
    // {0} is the level before and {1} the new one, so i = 1 appends "a1: &a1 [*a0, ...]". Each
    // level adds one short line to the document but makes the expanded size ten times larger.
    doc += fmt::format(
        "a{1}: &a{1} [*a{0}, *a{0}, *a{0}, *a{0}, *a{0}, *a{0}, *a{0}, *a{0}, "
        "*a{0}, *a{0}]\n",
        i - 1, i);
  }
  return doc;
}

TEST(ParseYaml, AliasExpansionIsBounded) {
  // Each document exceeds a different budget. The first has tiny texts but far too many nodes. The
  // second stays well below 100000 nodes, yet its last level alone expands to 1000 × 64 KiB = 62.5
  // MiB of text, above the 16 MiB allowed. Both must end in the same message.
  const std::string hostile[] = {
      fanOut("[x, x, x, x, x, x, x, x, x, x]", 10),  // 10^10 nodes
      fanOut(std::string(64 * 1024, 'x'), 4),        // 1000 nodes, each a 64 KiB text
  };
  for (const std::string& doc : hostile) {
    auto r = ParseYaml(doc);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "While parsing config: the document is too large once its aliases are expanded");
  }
}

}  // namespace
}  // namespace vd::configloader
