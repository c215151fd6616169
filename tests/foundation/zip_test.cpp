#include "foundation/zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "file_tree.h"
#include "foundation/dir.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using kr::test::readWhole;
using kr::test::ScratchDir;
using kr::test::writeTree;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// Every file and folder below `root` by its relative UTF-8 path; folders map to "/", files to
// their size and a hash of their bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    const std::string bytes = item.is_directory() ? "" : readWhole(item.path());
    tree[relative] = item.is_directory() ? "/"
                                         : std::to_string(bytes.size()) + ":" +
                                               std::to_string(std::hash<std::string>{}(bytes));
  }
  return tree;
}

// Archives are made by the common tools at test time; hostile ones by python's zipfile with
// names it does not question, or by patching the bytes it wrote.
class ZipTest : public ::testing::Test {
 protected:
  fs::path src() const { return scratch.file("src"); }
  fs::path dest() const { return scratch.file("dest"); }
  fs::path archive(const std::string& name) const { return scratch.file(name); }

  void run(const std::string& command) const {
    const std::string line = "cd '" + scratch.path().string() + "' && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
  // Runs a python script with `zipfile` imported and the ANSI code page's python name as ANSI.
  void python(const std::string& body) const {
    std::string codec = kr::settings::kAnsiCodePage;
    for (char& c : codec) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    writeTree(scratch.file("make.py"), "import zipfile, os, struct\nANSI = '" + codec + "'\n" + body);
    run("python3 make.py");
  }

  int extractAll(const fs::path& zip, std::u16string* top = nullptr) const {
    char16_t folder[KR_PATH_CAPACITY];
    const int result = KR_Zip_extractAll(zip.u16string().c_str(), dest().u16string().c_str(), folder);
    if (top != nullptr) *top = folder;
    return result;
  }

  // The tree of tool files the extraction tests pack: folders, an empty file and folder, a deep
  // path, non-ASCII names, compressible and incompressible data. Info-ZIP stores names as the
  // bytes it finds on disk and flags none as UTF-8, so for it the non-ASCII names are put on
  // disk in the ANSI code page, as on the Windows systems where such archives are made.
  void buildToolTree(bool ansiNames) const {
    fs::remove_all(src());
    writeTree(src() / "Tool/DownloadTool.exe", randomBytes(150000, 1));
    writeTree(src() / "Tool/DiskInfo.ini", std::string(40000, 'a') + "[Disk]\nSize=0x8000\n");
    writeTree(src() / "Tool/empty.txt", "");
    fs::create_directories(src() / "Tool/CodeRes");
    fs::path deep = src() / "Tool";
    for (int i = 0; i < 25; ++i) deep /= "level" + std::to_string(i);
    writeTree(deep / "deep.bin", randomBytes(1000, 2));
    python(std::string("name = 'src/Tool/中文/說明 é.txt'.encode(") + (ansiNames ? "ANSI" : "'utf-8'") +
           ")\nos.makedirs(os.path.dirname(name))\nopen(name, 'wb').write(b'non-ASCII names')\n");
  }

  ScratchDir scratch;
};

TEST_F(ZipTest, ExtractsArchivesOfTheCommonToolsCompletely) {
  buildToolTree(false);
  const auto expected = treeOf(src());
  struct Maker {
    const char* tool;
    std::string command;
    bool ansiNames = false;
  };
  const Maker makers[] = {
      {"python zipfile",
       "python3 -c \"import zipfile, os\n"
       "z = zipfile.ZipFile('../tool.zip', 'w', zipfile.ZIP_DEFLATED)\n"
       "for d, subs, files in os.walk('Tool'):\n"
       "    subs.sort()\n"
       "    z.write(d)\n"
       "    for f in sorted(files): z.write(os.path.join(d, f))\n\""},
      {"Info-ZIP zip", "zip -qr ../tool.zip Tool", true},
      {"7z", "7z a -tzip ../tool.zip Tool"},
  };
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.tool);
    fs::remove_all(dest());
    fs::remove(archive("tool.zip"));
    buildToolTree(m.ansiNames);
    run("cd src && " + m.command);
    std::u16string top;
    EXPECT_EQ(extractAll(archive("tool.zip"), &top), 1);
    EXPECT_EQ(treeOf(dest()), expected);
    EXPECT_EQ(top, (dest() / "Tool/").u16string());
  }
}

// Archives made on Chinese Windows systems carry names in the ANSI code page without a flag.
TEST_F(ZipTest, NamesWithoutTheUtf8FlagAreReadInTheAnsiCodePage) {
  python(
      "os.makedirs(os.fsencode('src/') + '資料'.encode(ANSI))\n"
      "with open(os.fsencode('src/') + '資料/聲音.bin'.encode(ANSI), 'wb') as f: f.write(b'voice')\n");
  run("cd src && zip -qr ../ansi.zip .");
  EXPECT_EQ(extractAll(archive("ansi.zip")), 1);
  EXPECT_EQ(readWhole(dest() / "資料/聲音.bin"), "voice");
}

TEST_F(ZipTest, ReportsTheFirstTopLevelFolderOnly) {
  struct Case {
    const char* what;
    std::string entries;  // python list of (name, data)
    std::string top;      // below dest, empty for none
  };
  const Case cases[] = {
      {"folder entry first", "[('First/', ''), ('First/a', 'a'), ('Second/', '')]", "First/"},
      {"files at the top before it", "[('readme.txt', 'r'), ('empty.txt', ''), ('Tool/x.exe', 'x')]",
       "Tool/"},
      {"folder known only from a file", "[('Bundle/sub/x', 'x'), ('Other/', '')]", "Bundle/"},
      {"nothing but top-level files", "[('a.txt', 'a'), ('b.txt', '')]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    python("z = zipfile.ZipFile('top.zip', 'w')\nfor n, d in " + c.entries +
           ": z.writestr(n, d)\nz.close()\n");
    std::u16string top;
    EXPECT_EQ(extractAll(archive("top.zip"), &top), 1);
    EXPECT_EQ(top, c.top.empty() ? u"" : (dest() / c.top).u16string());
  }
}

TEST_F(ZipTest, EmptyFilesAreCreatedAndEmptyArchivesSucceed) {
  python(
      "z = zipfile.ZipFile('e.zip', 'w')\nz.writestr('empty.dat', '')\nz.writestr('d/also-empty', "
      "'')\nz.close()\n"
      "zipfile.ZipFile('none.zip', 'w').close()\n");
  EXPECT_EQ(extractAll(archive("e.zip")), 1);
  EXPECT_TRUE(fs::is_regular_file(dest() / "empty.dat"));
  EXPECT_EQ(fs::file_size(dest() / "d/also-empty"), 0u);
  std::u16string top = u"x";
  EXPECT_EQ(extractAll(archive("none.zip"), &top), 1);
  EXPECT_EQ(top, u"");
}

// Each archive holds a harmless entry first and then one whose name would leave the
// destination; nothing at all is written.
TEST_F(ZipTest, RefusesNamesThatLeaveTheDestination) {
  const char* hostile[] = {
      "../evil.txt", "a/../../evil.txt",  "ok/..\\\\..\\\\evil.txt",
      "..",          "/tmp/abs-evil.txt", "\\\\abs-evil.txt",
      "C:/evil.txt", "c:evil.txt",        "a/b/../../..//evil.txt",
  };
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    fs::remove_all(dest());
    python(
        "z = zipfile.ZipFile('h.zip', 'w')\nz.writestr('first.txt', 'harmless')\n"
        "i = zipfile.ZipInfo('x')\ni.filename = '" +
        std::string(name) + "'\nz.writestr(i, 'evil')\nz.close()\n");
    EXPECT_EQ(extractAll(archive("h.zip")), 0);
    EXPECT_FALSE(fs::exists(dest() / "first.txt"));
    EXPECT_FALSE(fs::exists(scratch.file("evil.txt")));
    EXPECT_FALSE(fs::exists(dest().parent_path().parent_path() / "evil.txt"));
  }
  EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));

  // A zero byte inside a name would cut it short on the way to the file system.
  python(
      "z = zipfile.ZipFile('nul.zip', 'w')\nz.writestr('aQb.txt', 'x')\nz.close()\n"
      "b = open('nul.zip', 'rb').read().replace(b'aQb', b'a\\x00b')\nopen('nul.zip', 'wb').write(b)\n");
  EXPECT_EQ(extractAll(archive("nul.zip")), 0);
  EXPECT_FALSE(fs::exists(dest() / "a"));
}

TEST_F(ZipTest, DoesNotFollowLinksInTheArchiveOrTheDestination) {
  const fs::path outside = scratch.file("outside");
  writeTree(outside / "keep.txt", "keep");

  // An archived link is written as a plain file, so a later entry cannot pass through it.
  python(
      "z = zipfile.ZipFile('link.zip', 'w')\n"
      "i = zipfile.ZipInfo('link')\ni.create_system = 3\ni.external_attr = 0o120777 << 16\n"
      "z.writestr(i, '" +
      outside.string() + "')\nz.writestr('link/pwned.txt', 'evil')\nz.close()\n");
  EXPECT_EQ(extractAll(archive("link.zip")), 0);
  EXPECT_FALSE(fs::is_symlink(dest() / "link"));
  EXPECT_FALSE(fs::exists(outside / "pwned.txt"));

  // Info-ZIP's stored link (zip -y) comes out as a file holding the link's target.
  fs::remove_all(dest());
  fs::create_directories(src());
  fs::create_directory_symlink(outside, src() / "tolink");
  run("cd src && zip -qy ../y.zip tolink");
  EXPECT_EQ(extractAll(archive("y.zip")), 1);
  EXPECT_FALSE(fs::is_symlink(dest() / "tolink"));
  EXPECT_EQ(readWhole(dest() / "tolink"), outside.string());

  // Links already in the destination are not written through.
  python(
      "z = zipfile.ZipFile('through.zip', 'w')\nz.writestr('evil/pwned.txt', 'evil')\nz.close()\n"
      "z = zipfile.ZipFile('over.zip', 'w')\nz.writestr('keep-link', 'evil')\nz.close()\n");
  fs::remove_all(dest());
  fs::create_directories(dest());
  fs::create_directory_symlink(outside, dest() / "evil");
  fs::create_symlink(outside / "keep.txt", dest() / "keep-link");
  EXPECT_EQ(extractAll(archive("through.zip")), 0);
  EXPECT_EQ(extractAll(archive("over.zip")), 0);
  EXPECT_FALSE(fs::exists(outside / "pwned.txt"));
  EXPECT_EQ(readWhole(outside / "keep.txt"), "keep");
}

TEST_F(ZipTest, DamagedArchivesFailCleanly) {
  python(
      "data = bytes(range(256)) * 400\n"
      "z = zipfile.ZipFile('good.zip', 'w', zipfile.ZIP_DEFLATED)\nz.writestr('a.bin', data)\n"
      "z.writestr('b.txt', 'second')\nz.close()\n"
      "b = open('good.zip', 'rb').read()\n"
      "open('truncated.zip', 'wb').write(b[:len(b) // 2])\n"
      "open('garbage.zip', 'wb').write(bytes(range(256)) * 10)\n"
      "m = bytearray(b)\nm[60] ^= 0xFF\nm[200] ^= 0xFF\nopen('corrupt.zip', 'wb').write(m)\n"
      // a stored entry that claims 4 GiB in both of its headers
      "z = zipfile.ZipFile('huge.zip', 'w')\nz.writestr('huge.bin', 'only a few bytes')\nz.close()\n"
      "h = bytearray(open('huge.zip', 'rb').read())\n"
      "struct.pack_into('<I', h, 22, 0xFFFFFFF0)\n"
      "c = h.rfind(b'PK\\x01\\x02')\nstruct.pack_into('<I', h, c + 24, 0xFFFFFFF0)\n"
      "open('huge.zip', 'wb').write(h)\n"
      // an end record that promises more entries than the directory holds
      "e = bytearray(b)\nend = e.rfind(b'PK\\x05\\x06')\nstruct.pack_into('<HH', e, end + 8, 40, 40)\n"
      "open('count.zip', 'wb').write(e)\n");
  EXPECT_EQ(extractAll(archive("good.zip")), 1);
  for (const char* name :
       {"truncated.zip", "garbage.zip", "corrupt.zip", "huge.zip", "count.zip", "missing.zip"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dest());
    std::u16string top = u"x";
    EXPECT_EQ(extractAll(archive(name), &top), 0);
    EXPECT_EQ(top, u"");
  }
  EXPECT_EQ(KR_Zip_extractAll(nullptr, dest().u16string().c_str(), nullptr), 0);
  EXPECT_EQ(KR_Zip_extractAll(archive("good.zip").u16string().c_str(), nullptr, nullptr), 0);
}

TEST_F(ZipTest, ManyEntriesAreAllExtracted) {
  python(
      "z = zipfile.ZipFile('many.zip', 'w')\n"
      "for i in range(3000): z.writestr('d%02d/f%04d.txt' % (i % 50, i), str(i))\nz.close()\n");
  EXPECT_EQ(extractAll(archive("many.zip")), 1);
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dest())) files += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3000u);
  EXPECT_EQ(readWhole(dest() / "d49/f2999.txt"), "2999");
}

TEST_F(ZipTest, ATargetPathBeyondThePathCapacityFailsBeforeWriting) {
  // Names of folders of 99 characters each, as long as the room after "dest/" allows, or longer.
  const std::size_t room = KR_PATH_CAPACITY - 1 - (dest().u16string().size() + 1);
  const std::string makeName =
      "def name(length):\n    s = ''.join('n' if (i + 1) % 100 else '/' for i in range(length))\n"
      "    return s[:-1] + 'x' if s.endswith('/') else s\n";
  python(makeName + "z = zipfile.ZipFile('long.zip', 'w')\nz.writestr(name(" + std::to_string(room) +
         "), 'x')\nz.close()\n"
         "z = zipfile.ZipFile('longer.zip', 'w')\nz.writestr('first', 'x')\nz.writestr(name(" +
         std::to_string(room + 1) + "), 'x')\nz.close()\n");
  EXPECT_EQ(extractAll(archive("long.zip")), 1);
  fs::remove_all(dest());
  EXPECT_EQ(extractAll(archive("longer.zip")), 0);
  EXPECT_FALSE(fs::exists(dest() / "first"));
}

struct ProgressLog {
  std::vector<std::u16string> offered;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint64_t> copied;
};

// The package rule of the main window: accept names whose extension is "dkr" in any case.
int acceptPackages(int phase, const void* value, void* context) {
  auto* log = static_cast<ProgressLog*>(context);
  if (phase == 0) {
    const std::u16string name = static_cast<const char16_t*>(value);
    log->offered.push_back(name);
    const std::size_t dot = name.rfind(u'.');
    std::u16string extension = dot == std::u16string::npos ? name : name.substr(dot + 1);
    for (char16_t& c : extension) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return extension == u"dkr" ? 1 : 0;
  }
  (phase == 1 ? log->sizes : log->copied).push_back(*static_cast<const std::uint64_t*>(value));
  return 0;
}

class ZipMatchingTest : public ZipTest {
 protected:
  int extract(const fs::path& zip, KR_ZipProgress progress = &acceptPackages) {
    out.reset(KR_Stream_openMemory(nullptr, 0, 1));
    return KR_Zip_extractMatching(zip.u16string().c_str(), out.get(), progress, &log);
  }
  std::string written() const {
    return std::string(reinterpret_cast<const char*>(KR_Stream_memoryBuffer(out.get())),
                       static_cast<std::size_t>(KR_Stream_size(out.get())));
  }

  ProgressLog log;
  kr::StreamPtr out;
};

TEST_F(ZipMatchingTest, CopiesTheFirstAcceptedEntryAndReportsItsProgress) {
  const std::string package = randomBytes(5000, 3);
  writeTree(scratch.file("package.bin"), package);
  python(
      "z = zipfile.ZipFile('pkg.zip', 'w', zipfile.ZIP_DEFLATED)\n"
      "z.writestr('readme.txt', 'read me')\nz.writestr('folder/', '')\nz.writestr('empty.dkr', '')\n"
      "z.write('package.bin', 'data/更新.DKR')\nz.writestr('second.dkr', 'not this one')\nz.close()\n");
  EXPECT_EQ(extract(archive("pkg.zip")), 1);
  EXPECT_EQ(written(), package);
  EXPECT_EQ(log.offered, (std::vector<std::u16string>{u"readme.txt", u"data/更新.DKR"}));
  EXPECT_EQ(log.sizes, std::vector<std::uint64_t>{5000});
  EXPECT_EQ(log.copied, (std::vector<std::uint64_t>{1024, 2048, 3072, 4096, 5000}));
}

TEST_F(ZipMatchingTest, WithoutAnAcceptedEntryTheStreamStaysEmpty) {
  python(
      "z = zipfile.ZipFile('none.zip', 'w')\nz.writestr('a.txt', 'a')\nz.writestr('b.dkr.txt', "
      "'b')\nz.close()\n"
      "zipfile.ZipFile('empty.zip', 'w').close()\n");
  EXPECT_EQ(extract(archive("none.zip")), 1);
  EXPECT_EQ(written(), "");
  EXPECT_EQ(log.offered.size(), 2u);
  EXPECT_EQ(extract(archive("empty.zip")), 1);
  EXPECT_EQ(extract(archive("none.zip"), nullptr), 1);
  EXPECT_EQ(written(), "a");
}

TEST_F(ZipMatchingTest, DamagedArchivesAndEntriesFail) {
  python(
      "data = bytes(range(256)) * 100\n"
      "z = zipfile.ZipFile('p.zip', 'w', zipfile.ZIP_DEFLATED)\nz.writestr('u.dkr', data)\nz.close()\n"
      "b = bytearray(open('p.zip', 'rb').read())\nb[50] ^= 0xFF\nb[90] ^= 0xFF\nopen('bad.zip', "
      "'wb').write(b)\n"
      "open('cut.zip', 'wb').write(b[:40])\n");
  EXPECT_EQ(extract(archive("p.zip")), 1);
  EXPECT_EQ(extract(archive("bad.zip")), 0);
  EXPECT_EQ(extract(archive("cut.zip")), 0);
  EXPECT_EQ(extract(archive("missing.zip")), 0);
}

}  // namespace
