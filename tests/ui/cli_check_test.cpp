// veltrix-cli check against a local update server named by VELTRIX_UPDATE_SERVER.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kr_settings.h"
#include "loopback_server.h"
#include "platform/codepage.h"
#include "ui/version_check.h"

namespace {

namespace fs = std::filesystem;
using kr::test::LoopbackServer;
using kr::test::TempDir;

struct CliRun {
  int status;
  std::string output;
};

// The server address goes in as an environment assignment ahead of the program, so it holds for
// that one child only and this process's environment stays as it was. Standard error is folded
// into the output, so a test that compares the whole text also catches stray diagnostics.
CliRun runCheck(const std::string& server) {
  const fs::path cli = fs::path(KR_BINARY_DIR) / "app" / "cli" / "veltrix-cli";
  const std::string command =
      std::string(kr::ui::kUpdateServerVariable) + "='" + server + "' '" + cli.string() + "' check 2>&1";
  // Status -1 stands for a run without an exit code: the pipe could not be opened, or the child
  // did not exit normally.
  CliRun run{-1, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  // The output is read to its end before pclose, since a child that still had text to write could
  // otherwise meet a closed pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // A wait status keeps the ending signal in its low seven bits and the exit code in the next
  // byte: 256 gives exit code 1, while 9 (killed) gives -1.
  run.status = status >= 0 && (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  return run;
}

bool clientHasTableRow() {
  return std::string(kr::settings::kClientUrlTable).find(std::string(kr::settings::kClientName) + "=") !=
         std::string::npos;
}

TEST(CliCheck, PrintsTheNetworkVersionAndThePackageUrlOrTheFailureText) {
  if (clientHasTableRow()) GTEST_SKIP() << "the client URL table names this client";
  if (!fs::exists(fs::path(KR_BINARY_DIR) / "app" / "cli" / "veltrix-cli"))
    GTEST_SKIP() << "veltrix-cli not built";
  TempDir served;
  const fs::path folder = served.path() / "cloud" / "Client" / kr::settings::kClientName;
  fs::create_directories(folder);
  kr::test::writeFile(folder / "AutoUpdate.txt", "20240315\r\nhttp://127.0.0.1/packages/update.zip\r\n");
  LoopbackServer server(LoopbackServer::Mode::kStatic, served.path());
  ASSERT_TRUE(server.listening());

  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  CliRun run = runCheck(host);
  EXPECT_EQ(run.status, 0);
  const std::string label = kr::platform::utf16ToUtf8(kr::ui::kNetworkVersionLabel);
  EXPECT_EQ(run.output, label + kr::platform::utf16ToUtf8(kr::ui::networkVersionText(20240315)) +
                            "\nhttp://127.0.0.1/packages/update.zip\n");

  fs::remove(folder / "AutoUpdate.txt");
  run = runCheck(host);
  EXPECT_EQ(run.status, 1);
  // The failure text as control 100 shows it, then on standard error what could not be had.
  EXPECT_EQ(run.output, kr::platform::utf16ToUtf8(kr::ui::kVersionFailedText) +
                            "\ncheck: no version text could be fetched and read from http://" + host +
                            "/cloud/Client/" + kr::settings::kClientName + "/AutoUpdate.txt.\n");
}

}  // namespace
