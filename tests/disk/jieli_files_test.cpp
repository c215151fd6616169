// The JieLi runs' files: unpacking the program container into the working folder (and refusing
// damaged or hostile ones), emptying the folder of an earlier run, the AC690X key file, and
// reading the flashing program's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "disk/jieli/runs.h"
#include "file_tree.h"
#include "jieli_container.h"
#include "kr_settings.h"
#include "own_temp_folder.h"
#include "scratch_dir.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Checks the steps around the chip maker's flashing program on real folders: unpacking its
// container, clearing the folder, preparing the key file and judging the output. The container
// tests build an image in memory, damage it where a case asks for it, unpack it through extract()
// into a scratch folder and list the result with namesIn(). Folders are handed over as UTF-16
// paths that end in a slash. The key tests first set up a temporary folder of their own, while the
// output tests work on bytes alone. Tables of cases drive the parameterised tests, each row named
// by its `what`.
std::u16string folderOf(const ScratchDir& dir) {
  return dir.path().u16string() + u"/";
}

// Sorted, because a directory iterator gives its entries in no fixed order. It lists one level
// only, links and folders included, and throws when the folder itself is missing.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The case's description as a test name.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  // GoogleTest takes only letters, digits and underscores here, so "a drive letter" becomes
  // "a_drive_letter". Names must be unique within a suite: two descriptions that differ only in
  // punctuation would clash.
  std::string name;
  for (const char* p = info.param.what; *p != 0; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

int extract(const Bytes& container, const ScratchDir& dir) {
  return KR_Jl_extractFiles(container.data(), container.size(), folderOf(dir).c_str());
}

TEST(JieliContainer, UnpacksEveryFileWithItsBytesAndSkipsEmptyEntries) {
  ScratchDir dir;
  std::vector<ContainerFile> files = br25Files();
  files.push_back({"isd_download.exe", {}});  // size 0: not unpacked
  // Stands behind the empty entry to show that skipping that one does not end the unpacking.
  files.push_back({"notes.txt", bytesOfText("last")});
  ASSERT_EQ(extract(containerOf(files), dir), 1);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"app.bin", "cfg_tool.bin", "notes.txt", "tone.cfg", "uboot.boot"}));
  for (const ContainerFile& file : files) {
    if (file.bytes.empty()) continue;
    EXPECT_EQ(readWhole(dir.file(file.name)), std::string(file.bytes.begin(), file.bytes.end())) << file.name;
  }
}

// A container damaged in one place; nothing of it may reach the folder.
struct Damage {
  const char* what;
  // Changes the container in place and may also shorten it. A plain function pointer suffices as
  // long as the lambdas in the table capture nothing.
  void (*apply)(Bytes& container);
};

void setName(Bytes& c, std::size_t entry, const std::string& name) {
  // The whole 48-byte field is cleared first, so that nothing of a longer old name remains and the
  // new one ends in a zero. The name must therefore be shorter than 48 characters.
  std::fill_n(c.begin() + static_cast<std::ptrdiff_t>(entryAt(entry)), 48, 0);
  std::copy(name.begin(), name.end(), c.begin() + static_cast<std::ptrdiff_t>(entryAt(entry)));
}

// GoogleTest finds this overload through the type's namespace. Without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const Damage& c, std::ostream* out) {
  *out << c.what;
}

const Damage kDamages[] = {
    {"no container magic", [](Bytes& c) { c[0] ^= 0xFF; }},
    {"a table longer than the image", [](Bytes& c) { storeLe32(c.data() + 4, 1000); }},
    {"a table of 2^32-1 entries", [](Bytes& c) { storeLe32(c.data() + 4, 0xFFFFFFFFu); }},
    {"an entry starting past the end",
     [](Bytes& c) { storeLe32(c.data() + entryAt(1) + 50, static_cast<std::uint32_t>(c.size() + 1)); }},
    {"an entry reaching past the end",
     [](Bytes& c) {
       // Makes the entry end exactly one byte past the image: with 1000 bytes and an offset of 200
       // the size becomes 801 and the end 1001.
       const std::uint32_t offset = loadLe32(c.data() + entryAt(1) + 50);
       storeLe32(c.data() + entryAt(1) + 54, static_cast<std::uint32_t>(c.size()) - offset + 1);
     }},
    {"an entry whose offset and size wrap around",
     [](Bytes& c) {
       // 16 + 0xFFFFFFF8 is 0x100000008, which is 8 in 32 bits. A bounds check that adds the two
       // in 32 bits would take the entry for one inside the image.
       storeLe32(c.data() + entryAt(1) + 50, 16);
       storeLe32(c.data() + entryAt(1) + 54, 0xFFFFFFF8u);
     }},
    {"an absolute name", [](Bytes& c) { setName(c, 1, "/etc/app.bin"); }},
    {"a backslash-absolute name", [](Bytes& c) { setName(c, 1, "\\app.bin"); }},
    {"a drive letter", [](Bytes& c) { setName(c, 1, "C:app.bin"); }},
    {"a parent folder", [](Bytes& c) { setName(c, 1, "../app.bin"); }},
    {"dot dot alone", [](Bytes& c) { setName(c, 1, ".."); }},
    {"a folder", [](Bytes& c) { setName(c, 1, "sub/app.bin"); }},
    {"a Windows folder", [](Bytes& c) { setName(c, 1, "sub\\app.bin"); }},
    {"an empty name", [](Bytes& c) { setName(c, 1, ""); }},
    {"a name without its terminator",
     [](Bytes& c) { std::fill_n(c.begin() + static_cast<std::ptrdiff_t>(entryAt(1)), 48, 'a'); }},
    {"a container cut inside its table", [](Bytes& c) { c.resize(entryAt(2) + 10); }},
    {"a name given twice", [](Bytes& c) { setName(c, 2, "app.bin"); }},
    {"a name given twice in other letter case", [](Bytes& c) { setName(c, 2, "APP.bin"); }},
};

class JieliDamagedContainer : public testing::TestWithParam<Damage> {};

TEST_P(JieliDamagedContainer, IsRefusedBeforeAnyFileIsWritten) {
  ScratchDir dir;
  Bytes container = containerOf(br25Files());
  GetParam().apply(container);
  EXPECT_EQ(extract(container, dir), 0);
  // Several cases damage entry 1 or 2 and leave entry 0 intact, so an empty folder shows that the
  // whole table is checked before the first file is written.
  EXPECT_TRUE(namesIn(dir.path()).empty());
  // The place where "../app.bin" would have landed.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "app.bin"));
}

INSTANTIATE_TEST_SUITE_P(Damages, JieliDamagedContainer, testing::ValuesIn(kDamages), caseName<Damage>);

TEST(JieliContainer, NeverWritesThroughALinkInTheFolderAndLeavesNothingOfItself) {
  ScratchDir dir;
  ScratchDir elsewhere;
  writeTree(elsewhere.file("victim"), "keep me");
  fs::create_symlink(elsewhere.file("victim"), dir.file("tone.cfg"));  // the last of the files
  EXPECT_EQ(extract(containerOf(br25Files()), dir), 0);
  EXPECT_EQ(readWhole(elsewhere.file("victim")), "keep me");
  // The link itself was there before the run and stays; the cleanup after a failure takes away
  // only what this run unpacked.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"tone.cfg"})
      << "the files before it are gone again";
}

TEST(JieliContainer, ClearingTheFolderRemovesFilesLinksAndFoldersButNotWhatLinksName) {
  ScratchDir dir;
  ScratchDir elsewhere;
  writeTree(dir.file("isd_download.exe"), "an earlier package's program");
  // A folder with something in it, which can be removed only after its contents.
  writeTree(dir.file("old/inner.bin"), "x");
  writeTree(elsewhere.file("target"), "stays");
  fs::create_symlink(elsewhere.file("target"), dir.file("link.bin"));
  // Both links lead to the same target. The clearing has to remove the links themselves: following
  // the first would delete the target, and descending into the second would empty the other
  // folder.
  fs::create_directory_symlink(elsewhere.path(), dir.file("linked-folder"));
  EXPECT_EQ(KR_Jl_clearFolder(folderOf(dir).c_str()), 1);
  // Also shows that the folder itself is still there, since namesIn() would throw otherwise.
  EXPECT_TRUE(namesIn(dir.path()).empty());
  EXPECT_EQ(readWhole(elsewhere.file("target")), "stays");
}

// ---- the key file ----

struct KeyCase {
  const char* what;
  std::optional<std::string> before;  // none: no file
  // Whether prepareKey has to replace the content. It must be true in a row without a file,
  // because the test otherwise reads the empty `before`.
  bool rewritten;
};

std::string key() {
  return settings::kAc690xKey;
}

class JieliKeyFile : public testing::TestWithParam<KeyCase> {};

TEST_P(JieliKeyFile, HoldsTheBuildsKeyAfterPreparing) {
  // Set up before the key is prepared, so that the file is written below this folder and not in
  // the user's real temporary folder.
  OwnTempFolder temp;
  const fs::path file = temp.file("GpsUpdate") / "AC690X.key";
  if (GetParam().before) writeTree(file, *GetParam().before);
  ASSERT_EQ(KR_Jl_prepareKey(), 1);
  EXPECT_EQ(readWhole(file), GetParam().rewritten ? key() : *GetParam().before);
}

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.what;
}

// A file is kept when it starts with the complete key, whatever follows, and is written anew
// otherwise. The rows match their descriptions only while the key is longer than 71 characters and
// does not begin with an X.
const KeyCase kKeyCases[] = {
    {"missing", std::nullopt, true},
    {"empty", std::string(), true},
    {"short", key().substr(0, 71), true},
    {"one character off", "X" + key().substr(1), true},
    {"exact", key(), false},
    {"the key and more after it", key() + "\r\ntrailing", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, JieliKeyFile, testing::ValuesIn(kKeyCases), caseName<KeyCase>);

TEST(JieliKeyFile, WorkingFoldersLieInThePrivateTemporaryFolder) {
  OwnTempFolder temp;
  ASSERT_EQ(KR_Jl_makeWorkingFolders(), 1);
  EXPECT_TRUE(fs::is_directory(temp.file("GpsUpdateEx")));
  // The path comes back with its closing slash, the form in which the unpacking and clearing
  // functions are given their folder in the tests above.
  EXPECT_EQ(KR_Jl_workingFolder(KR_JL_BR25_FOLDER), temp.file("GpsUpdateEx").u16string() + u"/");
  EXPECT_EQ(KR_Jl_workingFolder(KR_JL_AC690X_FOLDER), temp.file("GpsUpdate").u16string() + u"/");
}

// ---- the program's output ----

const std::string kGbkSuccess = "\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF.";

struct OutputCase {
  const char* what;
  std::string output;
  // Not zero selects the BR25 success text and its rule, zero those of the AC690X.
  int br25;
  int result;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.what;
}

// The BR25 text counts only at the very start of a line and with all its nine bytes, so the cut to
// eight drops the full stop and finds nothing. The AC690X text counts anywhere in a line.
// Whichever comes first decides: "Device offline" after a success changes nothing, before it the
// run has failed. The table has to stay below kGbkSuccess, since both are built at start-up in the
// order they are written.
const OutputCase kOutputs[] = {
    {"BR25 success at a line start", "erasing\r\n" + kGbkSuccess + "\r\n", 1, KR_JL_OK},
    {"BR25 success as the only line, no line feed", kGbkSuccess, 1, KR_JL_OK},
    {"BR25 success later in a line", "progress 100% " + kGbkSuccess + "\r\n", 1, KR_JL_NO_MARKER},
    {"BR25 success after a blank", " " + kGbkSuccess + "\n", 1, KR_JL_NO_MARKER},
    {"BR25 success cut before its full stop", kGbkSuccess.substr(0, 8) + "\n", 1, KR_JL_NO_MARKER},
    {"BR25 output with only the AC690X text", "download complete\n", 1, KR_JL_NO_MARKER},
    {"AC690X success in a line", "flash: download complete ok\n", 0, KR_JL_OK},
    {"AC690X success at a line start", "download complete\n", 0, KR_JL_OK},
    {"AC690X output with only the BR25 text", kGbkSuccess + "\n", 0, KR_JL_NO_MARKER},
    {"BR25 offline before success", "Device offline\n" + kGbkSuccess + "\n", 1, KR_JL_DEVICE_OFFLINE},
    {"AC690X offline before success", "x Device offline x\ndownload complete\n", 0, KR_JL_DEVICE_OFFLINE},
    {"BR25 success before offline", kGbkSuccess + "\nDevice offline\n", 1, KR_JL_OK},
    {"AC690X success before offline", "download complete\nDevice offline\n", 0, KR_JL_OK},
    {"nothing", "", 0, KR_JL_NO_MARKER},
    {"chatter only", "erasing\nwriting\n", 1, KR_JL_NO_MARKER},
    {"a marker past a line longer than the line buffer", std::string(1500, 'x') + "download complete\n", 0,
     KR_JL_OK},
};

class JieliOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(JieliOutput, GivesTheResultOfItsFirstMarker) {
  const std::string& out = GetParam().output;
  // The output goes over as bytes with a length, so an empty one is a valid input and gives
  // KR_JL_NO_MARKER.
  EXPECT_EQ(KR_Jl_readOutput(reinterpret_cast<const std::uint8_t*>(out.data()), out.size(), GetParam().br25),
            GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, JieliOutput, testing::ValuesIn(kOutputs), caseName<OutputCase>);

}  // namespace
}  // namespace kr::test
