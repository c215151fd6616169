// The files that veltrix-cli reads and writes, as a user names them: saves that fail leave the
// previous file, names that no path can keep exactly are refused, a package that cannot be read
// says why, anything but a regular file is refused without waiting, and a simulated device's
// image keeps its size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "long_path.h"
#include "loopback_server.h"
#include "sample_package.h"
#include "scratch_dir.h"
#include "small_tmpfs.h"

namespace {

namespace fs = std::filesystem;

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class CliFiles : public ::testing::Test {
 protected:
  // Runs veltrix-cli with the arguments (quoted by the caller). A command that waits for ever is
  // ended after a minute and gives status 124.
  CliResult cli(const std::string& arguments) {
    const std::string command = "timeout 60 '" + std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli' " +
                                arguments + " >'" + dir_.file("out.txt").string() + "' 2>'" +
                                dir_.file("err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), dir_.read("out.txt"), dir_.read("err.txt")};
  }
  CliResult update(const std::string& package, const fs::path& flash) {
    return cli("update --package " + quoted(package) + " --simulate --sim-report-us 0 --sim-flash " +
               quoted(flash.string()));
  }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  std::string packageBytes() {
    const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
    EXPECT_TRUE(built.ok()) << built.error;
    return std::string(built.bytes.begin(), built.bytes.end());
  }
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
  }
  static bool succeeded(const CliResult& r) { return r.out.find("更新成功！") != std::string::npos; }

  kr::test::ScratchDir dir_;
};

// A full disk makes the save fail: the file that was there stays as it was, no half-written file
// or temporary file is left, and the command fails without a success line.
TEST_F(CliFiles, FailedSaveKeepsThePreviousFile) {
  kr::test::SmallTmpfs disk(256 << 10);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  kr::test::writeFile(dir_.file("big.json"),
                      R"({"sections": {"voiceImage": {"random": 1, "size": 400000}}})");
  struct Case {
    const char* name;
    std::string arguments;  // the output file follows
    const char* successLine;
  };
  const Case cases[] = {
      {"pack", "pack " + quoted(dir_.file("big.json").string()) + " -o", "bytes"},
      {"camera synth", "camera synth -n 30000 -o", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = disk.path() / "previous.out";
    kr::test::writeFile(output, "the previous file");
    const CliResult r = cli(c.arguments + " " + quoted(output.string()));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
    if (*c.successLine != '\0') {
      EXPECT_EQ(r.out.find(c.successLine), std::string::npos) << r.out;
    }
    EXPECT_EQ(kr::test::readFile(output), "the previous file");
    EXPECT_EQ(entries(disk.path()), std::vector<std::string>{"previous.out"});
  }
}

// The simulated device's image is saved after the run; when that fails the image stays as it was
// and the run is no success.
TEST_F(CliFiles, FailedImageSaveKeepsTheImageAndIsNoSuccess) {
  kr::test::SmallTmpfs disk(12 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path image = disk.path() / "flash.bin";
  kr::test::writeFile(image, std::string(8 << 20, '\xFF'));
  kr::test::writeFile(dir_.file("sample.dkr"), packageBytes());
  const CliResult r = update(dir_.file("sample.dkr").string(), image);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(succeeded(r)) << r.out;
  EXPECT_NE(r.err.find("cannot save the flash image"), std::string::npos) << r.err;
  EXPECT_EQ(kr::test::readFile(image), std::string(8 << 20, '\xFF'));
  EXPECT_EQ(entries(disk.path()), std::vector<std::string>{"flash.bin"});
}

// A name that no path keeps exactly would open another file: here a good package under the name
// the lossy conversion or the cut would give. Such names are refused and say why.
TEST_F(CliFiles, NamesThatNoPathKeepsExactlyAreRefused) {
  const std::string bytes = packageBytes();
  const fs::path cut = kr::test::pathOfLength(dir_.path(), 1024, ".dkr");
  kr::test::writeFile(cut, bytes);
  kr::test::writeFile(dir_.file("\xEF\xBF\xBD.dkr"), bytes);  // what "\xFF.dkr" becomes when converted
  kr::test::writeFile(dir_.file("a/b.dkr"), bytes);           // what "a\b.dkr" becomes
  struct Case {
    const char* name;
    std::string package;
    const char* problem;
  };
  const Case cases[] = {
      {"too long", cut.string() + "-other.dkr", "longer than the 1023 characters"},
      {"not UTF-8", dir_.file("\xFF.dkr").string(), "is not valid UTF-8"},
      {"backslash", dir_.path().string() + "/a\\b.dkr", "backslash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kr::test::writeFile(c.package, "not a package");
    const CliResult r = update(c.package, dir_.file("flash.bin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(succeeded(r)) << r.out;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_.file("flash.bin")));
  }
  // The same holds for the files the tool writes.
  const CliResult pack = cli("camera synth -n 10 -o " + quoted(dir_.file("\xFF.csv").string()));
  EXPECT_EQ(pack.status, 1);
  EXPECT_NE(pack.err.find("is not valid UTF-8"), std::string::npos) << pack.err;
  EXPECT_FALSE(fs::exists(dir_.file("\xEF\xBF\xBD.csv")));
  EXPECT_FALSE(fs::exists(dir_.file("\xFF.csv")));
}

// A package that cannot be read is a wrong update file, as the window says; the command line also
// names the file and the reason. Nothing but a regular file is taken, and nothing waits: a FIFO
// with no writer would block a reader for ever.
TEST_F(CliFiles, PackageThatCannotBeReadSaysWhichAndWhy) {
  ASSERT_EQ(mkfifo(dir_.file("fifo.dkr").c_str(), 0600), 0);
  fs::create_directory(dir_.file("folder.dkr"));
  struct Case {
    const char* name;
    std::string package;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "/no/such.dkr", "No such file or directory"},
      {"folder", dir_.file("folder.dkr").string(), "not a regular file"},
      {"fifo", dir_.file("fifo.dkr").string(), "not a regular file"},
      {"device", "/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = update(c.package, dir_.file("flash.bin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("請選擇正確的更新文件！"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.package), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // A FIFO named as any other file to read is refused too.
  for (const std::string& command : {"inspect " + quoted(dir_.file("fifo.dkr").string()),
                                     "camera show " + quoted(dir_.file("fifo.dkr").string())}) {
    SCOPED_TRACE(command);
    const CliResult r = cli(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
}

// An existing image gives the simulated device its capacity, and the image is saved at that
// size; an image of a size no device has, or anything but a regular file, is refused and left
// alone; a missing image is a blank 8 MiB device.
TEST_F(CliFiles, ImageGivesTheDeviceItsCapacityAndKeepsItsSize) {
  kr::test::writeFile(dir_.file("sample.dkr"), packageBytes());
  const std::string package = dir_.file("sample.dkr").string();
  struct Good {
    const char* name;
    std::uintmax_t size;  // 0: no image yet
    std::uintmax_t saved;
  };
  const Good good[] = {
      {"16 MiB", 16u << 20, 16u << 20}, {"4 MiB", 4u << 20, 4u << 20}, {"missing", 0, 8u << 20}};
  for (const Good& c : good) {
    SCOPED_TRACE(c.name);
    const fs::path image = dir_.file(std::string("good-") + c.name + ".bin");
    if (c.size != 0) kr::test::writeFile(image, std::string(c.size, '\xFF'));
    const CliResult r = update(package, image);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(succeeded(r)) << r.out;
    EXPECT_EQ(fs::file_size(image), c.saved);
  }
  // info shows the device the image stands for.
  const CliResult info = cli("info --json --simulate --sim-report-us 0 --sim-flash " +
                             quoted(dir_.file("good-16 MiB.bin").string()));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"flashSize\": " + std::to_string(16u << 20)), std::string::npos) << info.out;
  ASSERT_EQ(mkfifo(dir_.file("fifo.bin").c_str(), 0600), 0);
  struct Bad {
    const char* name;
    std::uintmax_t size;  // 0: the FIFO
    const char* problem;
  };
  const Bad bad[] = {
      {"below 1 MiB", (1u << 20) - 4096, "a whole number of 4096-byte sectors"},
      {"above 64 MiB", (64u << 20) + 4096, "a whole number of 4096-byte sectors"},
      {"not whole sectors", (8u << 20) + 1, "a whole number of 4096-byte sectors"},
      {"fifo", 0, "not a regular file"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    const fs::path image =
        c.size == 0 ? dir_.file("fifo.bin") : dir_.file(std::string("bad-") + c.name + ".bin");
    if (c.size != 0) kr::test::writeFile(image, std::string(c.size, '\x5A'));
    const CliResult r = update(package, image);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(succeeded(r)) << r.out;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    if (c.size != 0) {
      EXPECT_EQ(kr::test::readFile(image), std::string(c.size, '\x5A'));
    }
  }
}

// A run killed while it saved the image left the save's new file beside it; the next save of the
// image removes it, and only files of exactly that pattern.
TEST_F(CliFiles, ImageSaveRemovesWhatAKilledSaveLeftBeside) {
  const fs::path image = dir_.file("flash.bin");
  kr::test::writeFile(image, std::string(8 << 20, '\xFF'));
  kr::test::writeFile(dir_.file(".flash.bin.0badf00d"), std::string(8 << 20, '\x33'));
  kr::test::writeFile(dir_.file(".flash.bin.backup"), "the user's own");
  const CliResult r = cli("info --simulate --sim-flash " + quoted(image.string()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(image), 8u << 20);
  std::vector<std::string> names = entries(dir_.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".flash.bin.backup", "err.txt", "flash.bin", "out.txt"}));
}

// Inputs of any size: the sizes are checked before anything is read or allocated, so a command
// that asks for more than a package can hold or the machine can give says so at once, and an
// allocation that fails all the same ends the command with a message, never an abort.
TEST_F(CliFiles, UnboundedInputsAreRefusedBeforeTheyAreRead) {
  // A sparse file: five gibibytes that take no room on the disk.
  { std::ofstream sparse(dir_.file("huge.bin"), std::ios::binary); }
  fs::resize_file(dir_.file("huge.bin"), std::uintmax_t{5} << 30);
  kr::test::writeFile(dir_.file("huge.json"), R"({"sections": {"voiceImage": "huge.bin"}})");
  kr::test::writeFile(dir_.file("zero.json"), R"({"sections": {"voiceImage": "/dev/zero"}})");
  kr::test::writeFile(dir_.file("twice.json"),
                      R"({"sections": {"voiceImage": {"fill": 1, "size": 4000000000},
                                       "voiceImageC": {"fill": 2, "size": 4000000000}}})");
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"synth of two billion records",
       "camera synth -n 2000000000 -o " + quoted(dir_.file("out.csv").string()), "would need about"},
      {"data file past the format", "pack " + quoted(dir_.file("huge.json").string()) + " -o out.dkr",
       "larger than 4 GiB"},
      {"data that add up past the format", "pack " + quoted(dir_.file("twice.json").string()) + " -o out.dkr",
       "larger than 4 GiB"},
      {"endless data file", "pack " + quoted(dir_.file("zero.json").string()) + " -o out.dkr",
       "is not a regular file"},
      {"endless manifest", "pack /dev/zero -o out.dkr", "not a regular file"},
      {"endless records", "camera blob /dev/zero --form compact -o out.bin", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r = cli(c.arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_.file("out.csv")));
    EXPECT_FALSE(fs::exists(dir_.file("out.dkr")));
  }
}

TEST_F(CliFiles, FailedAllocationEndsTheCommandWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit here leaves";
#endif
  // Within the format, but more than the limit on the process's address space lets it have.
  kr::test::writeFile(dir_.file("large.json"),
                      R"({"sections": {"voiceImage": {"fill": 1, "size": 600000000}}})");
  kr::test::writeFile(dir_.file("limited.sh"), "ulimit -v 400000\nexec '" + std::string(KR_BINARY_DIR) +
                                                   "/app/cli/veltrix-cli' pack '" +
                                                   dir_.file("large.json").string() + "' -o '" +
                                                   dir_.file("out.dkr").string() + "'\n");
  const int raw = std::system(
      ("bash '" + dir_.file("limited.sh").string() + "' 2>'" + dir_.file("err.txt").string() + "'").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(dir_.read("err.txt").find("out of memory"), std::string::npos) << dir_.read("err.txt");
  EXPECT_FALSE(fs::exists(dir_.file("out.dkr")));
}

}  // namespace
