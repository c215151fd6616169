// A device node named with --device is taken only when it is a HID interface the tool can open:
// anything else (a null or zero device, a regular file, a folder, a missing name) ends every
// command that connects a device with status 3, a message naming the path and why, and nothing
// written anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "sample_package.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class CliDeviceNode : public ::testing::Test {
 protected:
  // The command's output goes beside the scratch folder, so that the folder shows only what the
  // program itself wrote.
  CliResult cli(const std::string& arguments) {
    const std::string command = "XDG_CONFIG_HOME='" + dir_.file("config").string() + "' timeout 60 '" +
                                std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli' " + arguments + " >'" +
                                output_.file("out.txt").string() + "' 2>'" +
                                output_.file("err.txt").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : WEXITSTATUS(raw), output_.read("out.txt"), output_.read("err.txt")};
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      names.insert(entry.path().string());
    return names;
  }

  kr::test::ScratchDir dir_;
  kr::test::ScratchDir output_;
};

TEST_F(CliDeviceNode, WhatIsNoHidInterfaceIsRefusedByEveryCommandThatConnects) {
  const auto built = kr::package::buildPackage(kr::test::samplePackage({}));
  ASSERT_TRUE(built.ok()) << built.error;
  dir_.put("sample.dkr", std::string(built.bytes.begin(), built.bytes.end()));
  const std::string fileBytes(4096, '\x5A');
  dir_.put("plain.bin", fileBytes);
  fs::create_directory(dir_.file("folder"));
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  struct Node {
    const char* name;
    std::string path;
    const char* reason;
  };
  const Node nodes[] = {
      {"null device", "/dev/null", "not a HID device node"},
      {"zero device", "/dev/zero", "not a HID device node"},
      {"regular file", dir_.file("plain.bin").string(), "not a HID device node"},
      {"folder", dir_.file("folder").string(), "not a HID device node"},
      {"fifo", dir_.file("fifo").string(), "not a HID device node"},
      {"missing", dir_.file("hidraw9").string(), "No such file or directory"},
  };
  const std::string commands[] = {
      "info",
      "info --json",
      "settings show",
      "settings set --time-zone 8",
      "update --package '" + dir_.file("sample.dkr").string() + "'",
  };
  const std::set<std::string> before = entries();
  for (const Node& node : nodes) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(std::string(node.name) + ": " + command);
      const CliResult r = cli(command + " --device '" + node.path + "'");
      EXPECT_EQ(r.status, 3) << r.out << r.err;
      EXPECT_NE(r.err.find(node.path), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(node.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("更新"), std::string::npos) << "no run was started: " << r.out;
    }
  }
  EXPECT_EQ(dir_.read("plain.bin"), fileBytes);
  EXPECT_EQ(entries(), before) << "nothing is made or removed";
}

}  // namespace
