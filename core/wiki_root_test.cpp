/*
 * Checks root resolution, folder creation, page-path validation, page ids, page kinds, time
 * conversion and link handling, mostly through tables of inputs and expected results. Tests that
 * depend on HOME or the root variable set them through ScopedEnv, which restores them even when an
 * ASSERT leaves the test early. Tests that need real files work in a TempDir; the others use paths
 * that need not exist, because the functions they call work on text alone.
 */
#include "core/wiki_root.h"

#include <gtest/gtest.h>

#include "core/test_support/scoped_env.h"
#include "core/test_support/temp_dir.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using base::WikiError;
using records::PageKind;

// A std::string copy of the name, because ScopedEnv takes strings and the constant is a
// string_view.
const std::string kEnv(kWikiRootEnvVar);

// Covers plain, padded, blank, non-UTF-8 and unset values. The fourth case is padded with U+00A0
// and U+3000, which trimming only ASCII blanks would leave in the path.
TEST(ResolveWikiRoot, UsesTrimmedEnvironmentValueElseHomeDefault) {
  struct Case {
    std::optional<std::string> env;  // none: unset
    std::string expected;
  };
  const Case cases[] = {
      {"  C:\\wiki  ", "C:\\wiki"},
      {"/srv/wiki", "/srv/wiki"},
      {"relative/wiki", "relative/wiki"},
      {"\xC2\xA0/srv/w\xE3\x80\x80", "/srv/w"},
      {"   ", "/home/tester/.quorix/wiki"},
      {"", "/home/tester/.quorix/wiki"},
      // Mended: a value that is not UTF-8 is the path as the system gives
      // it, never the home default (another wiki).
      {" /srv/\xFF ", "/srv/\xFF"},
      {std::nullopt, "/home/tester/.quorix/wiki"},
  };
  for (const Case& c : cases) {
    // A new scope per case puts the environment back before the next case sets its own values.
    test_support::ScopedEnv env;
    // A fixed HOME makes the expected default independent of the account that runs the tests.
    env.set("HOME", "/home/tester");
    c.env ? env.set(kEnv, *c.env) : env.unset(kEnv);
    auto root = resolve_wiki_root();
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(root->string(), c.expected) << (c.env ? *c.env : "<unset>");
  }
}

// A root the run names replaces the variable entirely, a blank one included.
TEST(ResolveWikiRoot, AGivenRootReplacesTheEnvironmentValue) {
  struct Case {
    RootOverride given;
    std::string expected;
  };
  const Case cases[] = {
      {fs::path("/srv/given"), "/srv/given"},
      {fs::path(" \t/srv/given \n"), "/srv/given"},
      {fs::path(""), "/home/tester/.quorix/wiki"},
      {fs::path("  "), "/home/tester/.quorix/wiki"},
      {std::nullopt, "/srv/env"},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv env;
    env.set("HOME", "/home/tester");
    // The variable holds a usable path in every case, so the blank roots prove that they lead to
    // the default and not to the variable. Only the absent root may yield "/srv/env".
    env.set(kEnv, "/srv/env");
    auto root = resolve_wiki_root(c.given);
    ASSERT_TRUE(root) << root.error().message;
    EXPECT_EQ(root->string(), c.expected) << (c.given ? c.given->string() : "<none>");
  }
}

// HOME is consulted last, so its absence matters only when neither the override nor the variable
// gives a path.
TEST(ResolveWikiRoot, FailsWithoutHomeOnlyWhenTheDefaultIsNeeded) {
  for (bool home_empty : {false, true}) {
    test_support::ScopedEnv env;
    // A variable of blanks is trimmed to nothing, which forces the default and with it the need
    // for HOME.
    env.set(kEnv, "  ");
    // Unset and empty HOME take different branches of the same condition and must fail alike.
    home_empty ? env.set("HOME", "") : env.unset("HOME");
    auto root = resolve_wiki_root();
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message, "Could not find home directory");
    EXPECT_EQ(root.error().to_wiki_error().message(), "io error: Could not find home directory");
    // The failed resolution must also stop ensure_wiki_dirs before it creates a folder.
    EXPECT_FALSE(ensure_wiki_dirs());
  }
  test_support::ScopedEnv env;
  env.unset("HOME");
  // With a usable variable the missing HOME is never looked at.
  env.set(kEnv, "/srv/wiki");
  EXPECT_TRUE(resolve_wiki_root());
}

TEST(EnsureWikiDirs, CreatesTheContentFoldersOnlyAndIsRepeatable) {
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  // The parent "nested" does not exist either, so this also covers the creation of missing
  // parents.
  fs::path root = tmp / "nested/wiki";
  env.set(kEnv, root.string());
  ASSERT_TRUE(ensure_wiki_dirs());
  // The second call finds all folders present and must still succeed.
  ASSERT_TRUE(ensure_wiki_dirs());
  for (const char* name : {"daily", "concepts", "sources", "pages", "raw"}) EXPECT_TRUE(fs::is_directory(root / name));
  // The index folder is not among the content folders, so this step must leave it out.
  EXPECT_FALSE(fs::exists(root / ".index"));
}

TEST(EnsureWikiDirs, StopsAtTheFirstFolderThatCannotBeCreated) {
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  env.set(kEnv, tmp.path().string());
  // "concepts" is second in kContentDirs. A regular file of that name lets "daily" succeed, makes
  // the second creation fail and leaves the last three untried.
  tmp.write("concepts", "a file in the way");
  auto made = ensure_wiki_dirs();
  ASSERT_FALSE(made);
  // Only the "(os error " part is checked, as the text before it comes from the system.
  EXPECT_NE(made.error().message.find("(os error "), std::string::npos) << made.error().message;
  EXPECT_TRUE(fs::is_directory(tmp / "daily"));
  for (const char* name : {"sources", "pages", "raw"}) EXPECT_FALSE(fs::exists(tmp / name)) << name;
}

// The list mixes letter cases of the extension, both separators, empty and "." components, and
// names that contain two dots without being a ".." component.
TEST(ValidatePagePath, AcceptsRelativeMarkdownPaths) {
  for (const char* path : {"pages/a.md", "./a.md", "a.MD", "a.Md", "deep/er/x.mD", "pages\\sub\\a.md", "..md",
                           "a..b.md", "pages//a.md", "pages/./a.md", "caf\xC3\xA9.md"}) {
    EXPECT_TRUE(validate_page_path(path)) << path;
  }
}

// The message shows which check refused the path: "invalid page path" comes from the separator,
// drive and ".." checks, "page must be a markdown file" from the extension check that runs after
// them. In the last case the extension has the right length of two bytes but the wrong content,
// and each invalid byte appears in the message as U+FFFD.
TEST(ValidatePagePath, RejectsPathsThatLeaveTheRootOrAreNotMarkdown) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"pages/../a.md", "invalid page path: pages/../a.md"},
      {"..\\a.md", "invalid page path: ..\\a.md"},
      {"pages\\..\\..\\a.md", "invalid page path: pages\\..\\..\\a.md"},
      {"/etc/a.md", "invalid page path: /etc/a.md"},
      {"\\a.md", "invalid page path: \\a.md"},
      {"C:a.md", "invalid page path: C:a.md"},
      {"c:\\w\\a.md", "invalid page path: c:\\w\\a.md"},
      {"\\\\server\\share\\a.md", "invalid page path: \\\\server\\share\\a.md"},
      {"//server/share/a.md", "invalid page path: //server/share/a.md"},
      {"\\\\?\\C:\\a.md", "invalid page path: \\\\?\\C:\\a.md"},
      {"../a.txt", "invalid page path: ../a.txt"},  // components before the extension
      {"a.txt", "page must be a markdown file: a.txt"},
      {"a.markdown", "page must be a markdown file: a.markdown"},
      {"a", "page must be a markdown file: a"},
      {".md", "page must be a markdown file: .md"},
      {"pages/.md", "page must be a markdown file: pages/.md"},
      {"a.", "page must be a markdown file: a."},
      {"a.mdx", "page must be a markdown file: a.mdx"},
      {"", "page must be a markdown file: "},
      {".", "page must be a markdown file: ."},
      {"a.m\xC3\xA9", "page must be a markdown file: a.m\xC3\xA9"},
      {"a.\xFF\xFF", "page must be a markdown file: a.\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    auto r = validate_page_path(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, WikiError::Kind::Other) << c.path;
    EXPECT_EQ(r.error().text, c.message);
  }
}

// Repeated separators, a trailing one and inner "." parts must not change the id. "odd\name.md" is
// a single file name on this platform, yet its id reads "odd/name.md". The root itself has no
// components left over, which gives the empty id.
TEST(PageIdForPath, StripsTheRootByWholeComponents) {
  struct Case {
    std::string root, file, id;
  };
  const Case cases[] = {
      {"/w", "/w/pages/sub/Topic.MD", "pages/sub/Topic.MD"},
      {"/w/", "/w/pages/a.md", "pages/a.md"},
      {"/w", "/w//pages/./a.md", "pages/a.md"},
      {"wiki", "wiki/daily/2024-05-01.MD", "daily/2024-05-01.MD"},
      {"./wiki", "./wiki/a.md", "a.md"},
      {"/w", "/w/odd\\name.md", "odd/name.md"},
      {"/w", "/w/bad\xFF.md", "bad\xEF\xBF\xBD.md"},
      {"/w", "/w", ""},
  };
  for (const Case& c : cases) {
    auto id = page_id_for_path(c.root, c.file);
    ASSERT_TRUE(id) << c.file << ": " << id.error().message();
    EXPECT_EQ(*id, c.id);
  }
}

TEST(PageIdForPath, RejectsFilesOutsideTheRoot) {
  struct Case {
    std::string root, file;
  };
  // In order: a different folder, a name that merely starts with the root's letters, a relative
  // file under an absolute root, and an absolute file under a relative root.
  const Case cases[] = {{"/w", "/other/a.md"}, {"/w", "/wiki/a.md"}, {"/w", "w/a.md"}, {"wiki", "/wiki/a.md"}};
  for (const Case& c : cases) {
    auto id = page_id_for_path(c.root, c.file);
    ASSERT_FALSE(id) << c.file;
    EXPECT_EQ(id.error().kind, WikiError::Kind::OutsideRoot);
    EXPECT_EQ(id.error().message(), "path outside wiki root: " + c.file);
  }
}

// The folder name must match in full, so "concept" gives no kind although "concepts" does. An id
// without a separator is compared whole: "pages" has a kind, "x.md" has none.
TEST(PageKindForId, FollowsTheFirstFolderIgnoringAsciiCase) {
  struct Case {
    std::string id;
    std::optional<PageKind> kind;
  };
  const Case cases[] = {
      {"Pages/x.md", PageKind::Page},
      {"DAILY/2024.md", PageKind::Daily},
      {"sources\\s.md", PageKind::Source},
      {"concepts/a/b.md", PageKind::Concept},
      {"raw/file.md", PageKind::Raw},
      {"concept/x.md", std::nullopt},
      {"notes/x.md", std::nullopt},
      {"x.md", std::nullopt},
      {"", std::nullopt},
      {"pages", PageKind::Page},
  };
  for (const Case& c : cases) EXPECT_EQ(page_kind_for_id(c.id), c.kind) << c.id;
}

TEST(UnixSeconds, DropsTheFractionOfTheSecond) {
  using namespace std::chrono;
  system_clock::time_point base{seconds(1700000012)};
  EXPECT_EQ(unix_seconds(base), 1700000012);
  // Rounding to the nearest second would give 1700000013 here.
  EXPECT_EQ(unix_seconds(base + milliseconds(900)), 1700000012);
}

// Mended: a page path whose folders lead out of the root through a link
// named a file outside the wiki; only the page file itself may be a link.
TEST(PageFileInRoot, RefusesFoldersThatLeadOutOfTheRoot) {
  test_support::TempDir tmp;
  const fs::path root = tmp / "wiki";
  tmp.write("wiki/pages/real/a.md", "a");
  tmp.write("outside/secret.md", "s");
  // This link leads out of the root, so every page below it must be refused, whether the file
  // exists or not.
  fs::create_symlink(tmp / "outside", root / "pages/out");
  // A relative link target is resolved from the folder that holds the link, so "alias" leads to
  // "pages/real" inside the root.
  fs::create_symlink("real", root / "pages/alias");
  // Only the parent folder of a page is resolved, so a link in the last component is not followed
  // by the check.
  fs::create_symlink(tmp / "outside/secret.md", root / "pages/file-link.md");
  struct Case {
    std::string page;
    bool inside;
  };
  // For "pages/out/new/x.md" the folder "new" is missing, so the climb ends at "pages/out", which
  // resolves outside. For "pages/real/a.md/x.md" the parent is an existing file inside the root;
  // the check asks where it lies, not whether it is a folder.
  const Case cases[] = {
      {"pages/real/a.md", true},        {"pages/alias/a.md", true},      // a folder link that stays inside
      {"pages/file-link.md", true},                                      // the page file itself may link out
      {"pages/new/deeper/x.md", true},                                   // folders still to be created
      {"pages/out/secret.md", false},   {"pages/out/new/x.md", false},   // would be created outside
      {"./pages/out/secret.md", false}, {"pages/real/a.md/x.md", true},  // not a folder: the open fails
  };
  for (const Case& c : cases) {
    auto file = page_file_in_root(root, c.page);
    if (c.inside) {
      ASSERT_TRUE(file) << c.page << ": " << file.error().message();
      // The result keeps the caller's spelling: "pages/alias/a.md" comes back through the link,
      // not as "pages/real/a.md".
      EXPECT_EQ(*file, root / c.page) << c.page;
    } else {
      ASSERT_FALSE(file) << c.page;
      EXPECT_EQ(file.error(), WikiError::outside_root(c.page));
    }
  }
  // A root that is itself a link is resolved first.
  fs::create_symlink(root, tmp / "wiki-link");
  // Both sides resolve to the real "wiki" folder. Comparing the resolved page folder with the
  // unresolved "wiki-link" would refuse this page.
  EXPECT_TRUE(page_file_in_root(tmp / "wiki-link", "pages/alias/a.md"));
  EXPECT_FALSE(page_file_in_root(tmp / "wiki-link", "pages/out/secret.md"));
}

}  // namespace
}  // namespace core
