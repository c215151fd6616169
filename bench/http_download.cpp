// Downloads a 256 MiB file from a local HTTP server into a file, with our HTTP client and with
// curl in the same run, and prints how our time compares (target: at most 1.25x curl's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "loopback_server.h"
#include "net/http.h"
#include "platform/codepage.h"

namespace {

constexpr std::size_t kFileSize = 256u << 20;

struct Setup {
  kr::test::TempDir dir;
  std::unique_ptr<kr::test::LoopbackServer> server;
  std::string url;
  double bestOurs = std::numeric_limits<double>::max();
  double bestCurl = std::numeric_limits<double>::max();

  Setup() {
    std::vector<char> block(1u << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(dir / "big.bin", std::ios::binary);
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    server = std::make_unique<kr::test::LoopbackServer>(kr::test::LoopbackServer::Mode::kStatic, dir.path());
    url = server->url("big.bin");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

int countProgress(void* user, int, std::int64_t, std::int64_t) {
  ++*static_cast<int*>(user);
  return 0;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_OurClient(benchmark::State& state) {
  auto& s = setup();
  const auto target = s.dir / "ours.bin";
  const std::u16string path = kr::platform::utf8ToUtf16(target.string());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DataStream* file = KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE);
    int reports = 0;
    const int ok = KR_Http_get(s.url.c_str(), file, countProgress, &reports);
    KR_Stream_close(file);
    const double took = seconds(std::chrono::steady_clock::now() - start);
    if (ok != 1 || std::filesystem::file_size(target) != kFileSize) state.SkipWithError("download failed");
    s.bestOurs = std::min(s.bestOurs, took);
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Curl(benchmark::State& state) {
  auto& s = setup();
  const auto target = s.dir / "curl.bin";
  const std::string command = "curl -s -o '" + target.string() + "' '" + s.url + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double took = seconds(std::chrono::steady_clock::now() - start);
    if (status != 0 || std::filesystem::file_size(target) != kFileSize) state.SkipWithError("curl failed");
    s.bestCurl = std::min(s.bestCurl, took);
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_Curl)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurClient)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setup().server->listening()) {
    std::fprintf(stderr, "cannot start the local HTTP server\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  const auto& s = setup();
  if (s.bestOurs < std::numeric_limits<double>::max() && s.bestCurl < std::numeric_limits<double>::max()) {
    std::printf("256 MiB download, best of runs: ours %.3f s, curl %.3f s, ratio %.2fx (target <= 1.25x)\n",
                s.bestOurs, s.bestCurl, s.bestOurs / s.bestCurl);
  }
  benchmark::Shutdown();
  return 0;
}
