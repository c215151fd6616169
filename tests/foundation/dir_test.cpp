#include "foundation/dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "file_tree.h"
#include "lock_holder.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kr::test::readWhole;
using kr::test::ScratchDir;
using kr::test::writeTree;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnvironment {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A null value removes the variable. The name is kept as a bare pointer, so it must
  // outlive the object; string literals do.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty optional means the variable did not exist before, so it is removed again; setting it
  // to an empty text would be a different state.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Turns a failed call into an empty string, so a caller can test for failure with empty().
std::u16string tempPath(const char16_t* name) {
  char16_t out[KR_PATH_CAPACITY];
  if (KR_Path_temp(out, name) != 1) return {};
  return out;
}

// Reads the entry itself without following a link, so a link is not mistaken for the folder it
// points to.
fs::perms modeOf(const fs::path& p) {
  return fs::symlink_status(p).permissions();
}

TEST(PathTemp, IsAPrivateFolderInTheUserRuntimeFolderWithTheNameAppended) {
  ScratchDir runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all);
  ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
  const std::u16string path = tempPath(u"dkr");
  const fs::path folder = runtime.file("veltrix");
  EXPECT_EQ(path, folder.u16string() + u"/dkr");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(modeOf(folder), fs::perms::owner_all);
  // A null name yields the folder with its trailing slash, ready for a name to be appended.
  EXPECT_EQ(tempPath(nullptr), folder.u16string() + u"/");
}

// A runtime folder entry that is a link or readable by others is not used; a freshly made
// folder with a random name in the shared temporary folder takes its place.
TEST(PathTemp, FallsBackToARandomPrivateFolderWhenTheRuntimeFolderIsUnfit) {
  // One folder plays the user's runtime folder, one the shared temporary folder, and the last is
  // the target of a planted link and must stay empty.
  ScratchDir runtime;
  ScratchDir shared;
  ScratchDir elsewhere;
  ScopedEnvironment tmp("TMPDIR", shared.path().c_str());
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  // The rows run in order and build on each other: the last one first removes the link that the
  // row before it made. fs::remove takes away the link and not its target.
  const Case cases[] = {
      {"no runtime folder", [&] { unsetenv("XDG_RUNTIME_DIR"); }},
      {"relative runtime folder", [&] { setenv("XDG_RUNTIME_DIR", "run/user", 1); }},
      {"link in its place",
       [&] {
         setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
         fs::create_directory_symlink(elsewhere.path(), runtime.file("veltrix"));
       }},
      {"readable by others",
       [&] {
         fs::remove(runtime.file("veltrix"));
         fs::create_directory(runtime.file("veltrix"));
         fs::permissions(runtime.file("veltrix"), fs::perms::all);
       }},
  };
  // The rows change the variable directly; this object is here to put the original value back at
  // the end of the test.
  ScopedEnvironment xdg("XDG_RUNTIME_DIR", nullptr);
  std::u16string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const fs::path path(tempPath(u"x.bin"));
    ASSERT_FALSE(path.empty());
    // The path has the form shared/veltrix-random/x.bin, so two steps up must lead to the shared
    // folder.
    EXPECT_EQ(path.parent_path().parent_path(), shared.path());
    EXPECT_EQ(path.parent_path().filename().string().rfind("veltrix-", 0), 0u);
    // The name with its X's still in place would mean that the random part was never filled in.
    EXPECT_NE(path.parent_path().filename(), "veltrix-XXXXXX");
    EXPECT_EQ(modeOf(path.parent_path()), fs::perms::owner_all);
    if (first.empty()) first = path.u16string();
    EXPECT_EQ(path.u16string(), first) << "the folder stays the same for the process";
  }
  // A file here would show that the planted link had been followed.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// Every process without a runtime folder makes a folder of its own in the shared temporary folder;
// the next one to make its own removes those that ended processes of this user left there. A
// folder that another process still holds, and whatever is not such a folder, stays.
TEST(PathTemp, FoldersOfEndedProcessesInTheSharedFolderAreRemoved) {
  ScratchDir shared;
  ScratchDir elsewhere;
  writeTree(elsewhere.file("keep.bin"), "elsewhere");
  ScopedEnvironment tmp("TMPDIR", shared.path().c_str());
  ScopedEnvironment xdg("XDG_RUNTIME_DIR", nullptr);
  // The file lies two levels down, so a clean-up has to remove a whole tree. Owner-only
  // permissions are part of what makes a folder count as one of these private ones.
  const auto makePrivate = [&](const char* name) {
    writeTree(shared.file(name) / "dkr" / "download", "left over");
    fs::permissions(shared.file(name), fs::perms::owner_all);
  };
  makePrivate("veltrix-ended1");
  makePrivate("veltrix-ended2");
  makePrivate("veltrix-running");
  // The held lock is what tells this folder from the two ended ones, which have the same name
  // pattern, content and permissions. The file must exist before the holder starts, and the holder
  // must live until the listing below is done.
  writeTree(shared.file("veltrix-running") / ".lock", "");
  kr::test::LockHolder holder(shared.file("veltrix-running") / ".lock");
  ASSERT_TRUE(holder.holding());
  // The next three entries must survive for different reasons: the first is not private to its
  // owner, the second is a link, and the third has another name.
  writeTree(shared.file("veltrix-open") / "file", "readable by others");
  fs::create_directory_symlink(elsewhere.path(), shared.file("veltrix-link"));
  writeTree(shared.file("other") / "file", "another program's");

  // This call makes the process's own folder and sets off the clean-up. The result ends in a
  // slash, so parent_path() strips just that slash and gives the folder itself.
  const fs::path own = fs::path(tempPath(nullptr)).parent_path();
  ASSERT_FALSE(own.empty());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared.path())) names.insert(entry.path().filename());
  // Comparing the whole set shows at once that both ended folders are gone and that nothing else
  // was removed or added.
  EXPECT_EQ(names, (std::set<std::string>{own.filename(), "veltrix-running", "veltrix-open", "veltrix-link",
                                          "other"}));
  EXPECT_EQ(readWhole(elsewhere.file("keep.bin")), "elsewhere");
}

TEST(PathTemp, AResultThatDoesNotFitLeavesAnEmptyBuffer) {
  // The name alone fills the buffer without room for a terminator, so no folder in front of it
  // could make it fit.
  std::u16string longName(KR_PATH_CAPACITY, u'n');
  char16_t out[KR_PATH_CAPACITY];
  // Filling with a visible character first lets the check below prove that every element is
  // cleared, not just the first.
  std::fill(std::begin(out), std::end(out), u'?');
  EXPECT_EQ(KR_Path_temp(out, longName.c_str()), 0);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](char16_t c) { return c == 0; }));
}

TEST(DirCreate, MakesOneFolderAndFailsWhenItExists) {
  ScratchDir scratch;
  const std::u16string folder = scratch.wide("one");
  EXPECT_EQ(KR_Dir_create(folder.c_str()), 1);
  EXPECT_EQ(KR_Dir_create(folder.c_str()), 0);
  // The parent folder does not exist, and this call makes one level only; KR_Dir_createPath is the
  // one that makes several.
  EXPECT_EQ(KR_Dir_create(scratch.wide("missing/two").c_str()), 0);
  EXPECT_EQ(KR_Dir_create(nullptr), 0);
}

// The part after the last separator is taken as a file name and is not created, so
// "a/b/c/file.txt" yields three folders and no file.txt.
TEST(DirCreatePath, MakesTheFoldersBeforeTheFileNameAndLeavesTheCurrentFolder) {
  ScratchDir scratch;
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string path;  // below the scratch folder, '|' stands for a backslash
    std::vector<std::string> folders;
    std::string notAFolder;
  };
  // Both kinds of slash separate folders. A path that ends in a separator has no file name, so
  // "g/h/" makes h as well, and the doubled slash in "a//x/y" adds no folder of its own.
  const Case cases[] = {
      {"a/b/c/file.txt", {"a", "a/b", "a/b/c"}, "a/b/c/file.txt"},
      {"d|e|f.bin", {"d", "d/e"}, "d/e/f.bin"},
      {"g/h/", {"g", "g/h"}, ""},
      {"a//x/y", {"a/x"}, "a/x/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::u16string path = scratch.path().u16string() + u"/";
    for (char ch : c.path) path.push_back(ch == '|' ? u'\\' : static_cast<char16_t>(ch));
    EXPECT_EQ(KR_Dir_createPath(path.c_str()), 1);
    for (const auto& folder : c.folders) EXPECT_TRUE(fs::is_directory(scratch.file(folder))) << folder;
    if (!c.notAFolder.empty()) {
      EXPECT_FALSE(fs::exists(scratch.file(c.notAFolder)));
    }
  }
  // Relative paths elsewhere in the process depend on the current folder, so it must be the same
  // after the calls.
  EXPECT_EQ(fs::current_path(), cwd);

  // A regular file in the middle of the path cannot become a folder, so the call has to report
  // failure.
  writeTree(scratch.file("plain"), "x");
  EXPECT_EQ(KR_Dir_createPath(scratch.wide("plain/sub/file").c_str()), 0);
}

// Passed through the walk's context pointer: the callback appends to paths and asks for a stop at
// a path that ends in stopAt.
struct Collected {
  std::vector<std::u16string> paths;
  std::u16string stopAt;
};

// Records the path before deciding, so the file that causes the stop is in the list too. Every
// text ends with the empty text, so without the second condition an unset stopAt would stop at the
// first file.
int collect(const char16_t* path, int reserved, void* context) {
  auto* c = static_cast<Collected*>(context);
  EXPECT_EQ(reserved, 0);
  c->paths.emplace_back(path);
  return c->paths.back().ends_with(c->stopAt) && !c->stopAt.empty() ? 1 : 0;
}

// The tree holds six regular files, two of them at the top, three under sub and one under other.
// The empty folder and the link must add nothing to these counts.
class DirWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTree(scratch.file("top1.txt"), "1");
    writeTree(scratch.file("top2.txt"), "2");
    writeTree(scratch.file("sub/a.txt"), "a");
    writeTree(scratch.file("sub/b.txt"), "b");
    writeTree(scratch.file("sub/deeper/c.txt"), "c");
    writeTree(scratch.file("other/d.txt"), "d");
    fs::create_directory(scratch.file("empty"));
    // A link back up must not be entered, or the walk would never end.
    fs::create_directory_symlink(scratch.path(), scratch.file("sub/loop"));
  }
  int walk(bool recursive, Collected& c) {
    return KR_Dir_walk(scratch.path().u16string().c_str(), &collect, recursive, &c);
  }

  ScratchDir scratch;
};

TEST_F(DirWalk, WithoutRecursionCountsOnlyTheTopFolderFiles) {
  Collected c;
  EXPECT_EQ(walk(false, c), 2);
  // Comparing vectors also fixes the order in which the files of a folder are passed: top1.txt
  // comes before top2.txt.
  EXPECT_EQ(c.paths, (std::vector<std::u16string>{scratch.wide("top1.txt"), scratch.wide("top2.txt")}));
}

TEST_F(DirWalk, WithRecursionCountsEveryFileBelowAndPassesFullPaths) {
  Collected c;
  EXPECT_EQ(walk(true, c), 6);
  // The set leaves the order across folders open. Its size shows that no path beyond the six was
  // passed, as would happen if the walk went through sub/loop.
  const std::set<std::u16string> seen(c.paths.begin(), c.paths.end());
  for (const char* f :
       {"top1.txt", "top2.txt", "sub/a.txt", "sub/b.txt", "sub/deeper/c.txt", "other/d.txt"}) {
    EXPECT_TRUE(seen.count(scratch.wide(f))) << f;
  }
  EXPECT_EQ(seen.size(), 6u);
}

// The file that ends the listing still counts, so the sum is top1.txt, top2.txt, sub/a.txt and
// other/d.txt. This relies on a.txt being passed before b.txt and before deeper is entered.
TEST_F(DirWalk, ANonzeroCallbackResultEndsOnlyTheListingOfThatFolder) {
  Collected c;
  c.stopAt = u"sub/a.txt";
  // sub/b.txt and sub/deeper are skipped; the top folder and "other" go on.
  EXPECT_EQ(walk(true, c), 4);
  EXPECT_EQ(std::count(c.paths.begin(), c.paths.end(), scratch.wide("sub/b.txt")), 0);
  EXPECT_EQ(std::count(c.paths.begin(), c.paths.end(), scratch.wide("other/d.txt")), 1);
}

TEST_F(DirWalk, AFolderThatCannotBeListedGivesMinusOne) {
  // With a null callback the walk just counts. A missing folder and a path that names a file both
  // give -1, which keeps them apart from an empty folder with its count of 0.
  EXPECT_EQ(KR_Dir_walk(scratch.wide("missing").c_str(), nullptr, 1, nullptr), -1);
  EXPECT_EQ(KR_Dir_walk(scratch.wide("top1.txt").c_str(), nullptr, 1, nullptr), -1);
  EXPECT_EQ(KR_Dir_walk(scratch.path().u16string().c_str(), nullptr, 0, nullptr), 2);

  // A user such as root can list the folder in spite of its permissions. The probe finds that out,
  // and the test is then skipped because the error cannot be produced.
  fs::permissions(scratch.file("other"), fs::perms::none);
  std::error_code denied;
  fs::directory_iterator probe(scratch.file("other"), denied);
  if (!denied) {
    fs::permissions(scratch.file("other"), fs::perms::owner_all);
    GTEST_SKIP() << "folder permissions do not apply to this user";
  }
  // One folder that cannot be listed turns the whole result into -1, even though files elsewhere
  // could be counted. The permissions are put back afterwards so that the scratch folder can be
  // cleared.
  EXPECT_EQ(KR_Dir_walk(scratch.path().u16string().c_str(), nullptr, 1, nullptr), -1);
  fs::permissions(scratch.file("other"), fs::perms::owner_all);
}

TEST(DirDeleteTree, RemovesEverythingBelowButNotWhatLinksPointTo) {
  ScratchDir scratch;
  ScratchDir outside;
  writeTree(outside.file("keep/me.txt"), "precious");
  writeTree(scratch.file("tree/a/b/c.txt"), "c");
  writeTree(scratch.file("tree/top.txt"), "t");
  fs::create_directory(scratch.file("tree/empty"));
  // One link leads to a folder and one to a file. The links themselves must go with the tree,
  // while their targets stay.
  fs::create_directory_symlink(outside.path() / "keep", scratch.file("tree/a/link"));
  fs::create_symlink(outside.path() / "keep/me.txt", scratch.file("tree/filelink"));

  // A trailing slash on the path is accepted. The second call below finds nothing to delete and
  // reports 0.
  EXPECT_EQ(KR_Dir_deleteTree((scratch.wide("tree") + u"/").c_str()), 1);
  EXPECT_FALSE(fs::exists(scratch.file("tree")));
  EXPECT_EQ(readWhole(outside.file("keep/me.txt")), "precious");
  EXPECT_EQ(KR_Dir_deleteTree(scratch.wide("tree").c_str()), 0);
}

TEST(FileDelete, DeletesFilesOnly) {
  ScratchDir scratch;
  writeTree(scratch.file("f.bin"), "x");
  fs::create_directory(scratch.file("folder"));
  EXPECT_EQ(KR_File_delete(scratch.wide("f.bin").c_str()), 1);
  EXPECT_FALSE(fs::exists(scratch.file("f.bin")));
  EXPECT_EQ(KR_File_delete(scratch.wide("f.bin").c_str()), 0);
  // Even an empty folder is refused, so a wrong path cannot remove one by this call.
  EXPECT_EQ(KR_File_delete(scratch.wide("folder").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(scratch.file("folder")));
}

TEST(FileCopy, ReplacesTheDestinationAndRefusesToCopyAFileOntoItself) {
  ScratchDir scratch;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  writeTree(scratch.file("src.bin"), big);
  writeTree(scratch.file("dst.bin"), std::string(300000, 'o'));
  EXPECT_EQ(KR_File_copy(scratch.wide("src.bin").c_str(), scratch.wide("dst.bin").c_str()), 1);
  EXPECT_EQ(readWhole(scratch.file("dst.bin")), big);
  EXPECT_EQ(KR_File_copy(scratch.wide("src.bin").c_str(), scratch.wide("new.bin").c_str()), 1);
  EXPECT_EQ(readWhole(scratch.file("new.bin")), big);

  fs::create_symlink(scratch.file("src.bin"), scratch.file("alias.bin"));
  EXPECT_EQ(KR_File_copy(scratch.wide("src.bin").c_str(), scratch.wide("alias.bin").c_str()), 0);
  // A link at the destination is never written through, whatever it names.
  writeTree(scratch.file("elsewhere/other.bin"), "other");
  fs::create_symlink(scratch.file("elsewhere/other.bin"), scratch.file("pointer.bin"));
  EXPECT_EQ(KR_File_copy(scratch.wide("src.bin").c_str(), scratch.wide("pointer.bin").c_str()), 0);
  EXPECT_EQ(readWhole(scratch.file("elsewhere/other.bin")), "other");
  EXPECT_TRUE(fs::is_symlink(scratch.file("pointer.bin")));
  EXPECT_EQ(KR_File_copy(scratch.wide("src.bin").c_str(), scratch.wide("src.bin").c_str()), 0);
  EXPECT_EQ(readWhole(scratch.file("src.bin")), big);
  EXPECT_EQ(KR_File_copy(scratch.wide("missing").c_str(), scratch.wide("x").c_str()), 0);
  EXPECT_FALSE(fs::exists(scratch.file("x")));
}

}  // namespace

namespace {

// A save replaces the file whole: a new file gets the bytes, an old one keeps its permissions, a
// link keeps pointing at the file that now holds them, and something that is not a regular file
// is refused and left alone. No temporary file stays either way.
TEST(FileReplace, ReplacesRegularFilesWholeAndRefusesEverythingElse) {
  ScratchDir scratch;
  const auto replace = [](const fs::path& path, const std::string& bytes, std::string* reason = nullptr) {
    return KR_File_replace(path.u16string().c_str(), bytes.data(), bytes.size(), reason);
  };
  EXPECT_EQ(replace(scratch.file("new.bin"), "fresh"), 1);
  EXPECT_EQ(readWhole(scratch.file("new.bin")), "fresh");

  writeTree(scratch.file("old.bin"), "a much longer previous content");
  // These permissions differ from the owner-only kind that private temporary files often get, so a
  // replacement that did not carry them over would be seen.
  fs::permissions(scratch.file("old.bin"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(replace(scratch.file("old.bin"), "short"), 1);
  EXPECT_EQ(readWhole(scratch.file("old.bin")), "short");
  EXPECT_EQ(modeOf(scratch.file("old.bin")),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // The target lies in another folder than the link, so both folders are listed at the end to find
  // any temporary file left there.
  fs::create_directory(scratch.file("elsewhere"));
  writeTree(scratch.file("elsewhere/target.bin"), "target");
  fs::create_symlink(scratch.file("elsewhere/target.bin"), scratch.file("link.bin"));
  EXPECT_EQ(replace(scratch.file("link.bin"), "through the link"), 1);
  EXPECT_TRUE(fs::is_symlink(scratch.file("link.bin")));
  EXPECT_EQ(readWhole(scratch.file("elsewhere/target.bin")), "through the link");

  fs::create_directory(scratch.file("folder"));
  std::string reason;
  EXPECT_EQ(replace(scratch.file("folder"), "x", &reason), 0);
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_TRUE(fs::is_directory(scratch.file("folder")));
  // Here the parent folder is missing; the test asks for some reason and leaves its wording open.
  EXPECT_EQ(replace(scratch.file("missing/file.bin"), "x", &reason), 0);
  EXPECT_FALSE(reason.empty());

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"new.bin", "old.bin", "elsewhere", "link.bin", "folder"}));
  names.clear();
  for (const auto& entry : fs::directory_iterator(scratch.file("elsewhere")))
    names.insert(entry.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"target.bin"});
}

// A file given in pieces holds them one after the other, empty pieces and all; a refused one
// leaves the old file as it was.
TEST(FileReplace, PiecesAreWrittenInOrder) {
  ScratchDir scratch;
  writeTree(scratch.file("made.bin"), "the old bytes");
  const std::string head = "BM";
  const std::string big(300000, 'x');
  const std::string tail = "end";
  const std::span<const std::uint8_t> pieces[] = {
      {reinterpret_cast<const std::uint8_t*>(head.data()), head.size()},
      {},
      {reinterpret_cast<const std::uint8_t*>(big.data()), big.size()},
      {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()}};
  EXPECT_EQ(KR_File_replacePieces(scratch.file("made.bin").u16string().c_str(), pieces, nullptr), 1);
  EXPECT_EQ(readWhole(scratch.file("made.bin")), head + big + tail);
  fs::create_directory(scratch.file("folder"));
  std::string reason;
  EXPECT_EQ(KR_File_replacePieces(scratch.file("folder").u16string().c_str(), pieces, &reason), 0);
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_EQ(KR_File_replacePieces(nullptr, pieces, &reason), 0);
}

}  // namespace

namespace {

// A save killed part way leaves its new file, ".NAME." and eight hexadecimal digits, beside the
// file; the next save of that file removes such leftovers and nothing else: not the files of
// other names or of a near pattern, not a link or a folder of the pattern, not the temporary
// file of a save still under way (it holds a lock on it), and not what a link points to.
TEST(FileReplace, TheNextSaveRemovesTheLeftoversOfKilledSaves) {
  ScratchDir scratch;
  writeTree(scratch.file("flash.bin"), "previous image");
  writeTree(scratch.file("elsewhere/target.bin"), "not a leftover");
  struct Entry {
    const char* name;
    bool leftover;
  };
  const Entry files[] = {
      {".flash.bin.0badf00d", true},   {".flash.bin.12345678", true},    {".flash.bin.1234abc", false},
      {".flash.bin.1234abcd0", false}, {".flash.bin.1234ABCD", false},   {".flash.bin.1234abcg", false},
      {"..flash.bin.1234abcd", false}, {".flash.bin-1234abcd", false},   {"flash.bin.1234abcd", false},
      {".other.bin.1234abcd", false},  {".flash.bin.1234abcd.x", false}, {".flash.bi.1234abcd", false},
  };
  for (const Entry& e : files) writeTree(scratch.file(e.name), std::string(4096, 'L'));
  fs::create_directory(scratch.file(".flash.bin.f01de000"));
  fs::create_symlink(scratch.file("elsewhere/target.bin"), scratch.file(".flash.bin.00001111"));
  writeTree(scratch.file(".flash.bin.5a5ed0ff"), "a save under way");
  const kr::test::LockHolder saving(scratch.file(".flash.bin.5a5ed0ff"));
  ASSERT_TRUE(saving.holding());

  const std::string image = "the new image";
  ASSERT_EQ(KR_File_replace(scratch.wide("flash.bin").c_str(), image.data(), image.size(), nullptr), 1);
  EXPECT_EQ(readWhole(scratch.file("flash.bin")), image);

  std::set<std::string> expected = {"flash.bin",           "elsewhere",           ".flash.bin.f01de000",
                                    ".flash.bin.00001111", ".flash.bin.5a5ed0ff", ".flash.bin.5a5ed0ff.held"};
  for (const Entry& e : files) {
    if (!e.leftover) expected.insert(e.name);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(readWhole(scratch.file("elsewhere/target.bin")), "not a leftover");
  EXPECT_EQ(readWhole(scratch.file(".flash.bin.5a5ed0ff")), "a save under way");
}

}  // namespace
