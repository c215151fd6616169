// Files, folders and the private folders of the Windows backend on the system itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/tempdir.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kr::test::ScratchDir;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WindowsFiles, ReplaceFileSwapsTheWholeContentAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::u16string path = dir.put("设置.bin", "old contents");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  std::string reason;
  ASSERT_TRUE(kr::platform::replaceFile(path, bytes, &reason)) << reason;
  EXPECT_EQ(readAll(fs::path(path)), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
  ASSERT_TRUE(kr::platform::replaceFile(dir.wide("fresh.bin"), bytes, &reason)) << reason;
  EXPECT_EQ(readAll(dir.file("fresh.bin")), "new");
  fs::create_directory(dir.file("folder"));
  EXPECT_FALSE(kr::platform::replaceFile(dir.wide("folder"), bytes, &reason));
  EXPECT_EQ(reason, "not a regular file");
}

TEST(WindowsFiles, CreateNewFileRefusesAnyExistingName) {
  ScratchDir dir;
  std::FILE* made = kr::platform::createNewFile(dir.wide("a.txt"));
  ASSERT_NE(made, nullptr);
  std::fputs("x", made);
  std::fclose(made);
  EXPECT_EQ(kr::platform::createNewFile(dir.wide("a.txt")), nullptr);
  fs::create_directory(dir.file("b"));
  EXPECT_EQ(kr::platform::createNewFile(dir.wide("b")), nullptr);
  EXPECT_EQ(readAll(dir.file("a.txt")), "x");
}

TEST(WindowsFiles, OpenFileReadsOnlyRegularFilesAndTellsWhyNot) {
  ScratchDir dir;
  const std::u16string file = dir.put("data.bin", "abc");
  std::FILE* in = kr::platform::openFile(file, "rb");
  ASSERT_NE(in, nullptr);
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, in), 3u);
  std::fclose(in);
  EXPECT_EQ(std::string(buffer), "abc");
  EXPECT_EQ(kr::platform::openFile(dir.wide(""), "rb"), nullptr) << "a folder";
  EXPECT_EQ(kr::platform::unreadableReason(dir.wide("")), "not a regular file");
  EXPECT_TRUE(kr::platform::unreadableReason(dir.wide("missing")).has_value());
  EXPECT_FALSE(kr::platform::unreadableReason(file).has_value());
}

TEST(WindowsFolders, ListingIsSortedAndTellsFoldersFromFiles) {
  ScratchDir dir;
  dir.put("b.txt", "");
  dir.put("文件.txt", "");
  fs::create_directory(dir.file("a"));
  const auto entries = kr::platform::listFolder(dir.wide(""));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, u"a");
  EXPECT_EQ((*entries)[0].kind, kr::platform::EntryKind::Folder);
  EXPECT_EQ((*entries)[1].name, u"b.txt");
  EXPECT_EQ((*entries)[2].name, u"文件.txt");
  EXPECT_EQ((*entries)[2].kind, kr::platform::EntryKind::File);
  EXPECT_FALSE(kr::platform::listFolder(dir.wide("missing")));
}

TEST(WindowsFolders, ConfinedFolderMakesFoldersAndFilesOnlyByPlainNames) {
  ScratchDir dir;
  kr::platform::ConfinedFolder root(dir.wide(""));
  ASSERT_TRUE(root.valid());
  const std::u16string folders[] = {u"one", u"二"};
  std::FILE* file = root.createFile(folders, u"f.bin");
  ASSERT_NE(file, nullptr);
  std::fputs("in", file);
  std::fclose(file);
  EXPECT_EQ(readAll(dir.file("one") / std::u8string(u8"二") / "f.bin"), "in");
  for (const std::u16string bad : {u"..", u".", u"a\\b", u"a/b", u"c:x", u""}) {
    const std::u16string path[] = {bad};
    EXPECT_FALSE(root.makeFolders(path)) << std::string(bad.begin(), bad.end());
    EXPECT_EQ(root.createFile({}, bad), nullptr);
  }
  dir.put("plain", "a file where a folder is asked for");
  const std::u16string throughFile[] = {u"plain"};
  EXPECT_FALSE(root.makeFolders(throughFile));
}

TEST(WindowsTempFolders, PrivateFolderIsMadeOnceInTheUsersTemporaryFolder) {
  const std::u16string folder = kr::platform::privateTempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), u'\\');
  EXPECT_TRUE(kr::platform::isFolder(folder));
  EXPECT_EQ(fs::path(folder).parent_path().filename(), "veltrix");
  EXPECT_EQ(kr::platform::privateTempFolder(), folder);
}

TEST(WindowsTempFolders, RunFoldersAreRemovedWithTheirObjectAndOnlyAbandonedOnesByOthers) {
  ScratchDir dir;
  std::u16string gone;
  {
    kr::platform::RunFolder held(dir.wide(""), u"run-");
    ASSERT_TRUE(held.valid());
    gone = held.path();
    EXPECT_TRUE(kr::platform::isFolder(gone));
    EXPECT_EQ(kr::platform::removeAbandonedRunFolders(dir.wide(""), u"run-"), 0) << "its lock is held";
    EXPECT_TRUE(kr::platform::isFolder(gone));
    fs::create_directories(dir.file("run-left") / "inside");
    EXPECT_EQ(kr::platform::removeAbandonedRunFolders(dir.wide(""), u"run-"), 1) << "a folder without a lock";
    EXPECT_FALSE(fs::exists(dir.file("run-left")));
  }
  EXPECT_FALSE(kr::platform::isFolder(gone));
}

}  // namespace
