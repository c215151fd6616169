// Downloads a 256 MiB file from a local HTTP server into a file, with our HTTP client and with
// curl in the same run, in turns, and prints how the medians compare (goal: at most 1.05x
// curl's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "goal_table.h"
#include "loopback_server.h"
#include "net/download_file.h"
#include "net/http.h"
#include "platform/codepage.h"

namespace {

// 268,435,456 bytes, a whole multiple of the 1 MiB block that Setup writes, so its loop ends on
// exactly this size after 256 passes.
constexpr std::size_t kFileSize = 256u << 20;

// Members are destroyed in reverse order, so the server goes before the directory it serves from;
// keep dir declared first.
struct Setup {
  kr::test::TempDir dir;
  std::unique_ptr<kr::test::LoopbackServer> server;
  std::string url;
  std::vector<double> ourTimes;
  std::vector<double> curlTimes;

  Setup() {
    std::vector<char> block(1u << 20);
    // The bytes are the same in every run: i = 1 gives 2654435761 >> 13 = 324027, whose low byte
    // is 187.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(dir / "big.bin", std::ios::binary);
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Flushes what the stream still buffers, so the file is complete before the server starts.
    out.close();
    server = std::make_unique<kr::test::LoopbackServer>(kr::test::LoopbackServer::Mode::kStatic, dir.path());
    url = server->url("big.bin");
  }
};

// Built on the first call, which main makes before the benchmarks run, so writing the file is
// never timed. The benchmark stores its times in this same object for main to read.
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

// The middle of the values; the mean of the two middle ones for an even count.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Seconds for one download with our client, or a negative value when it failed.
double downloadWithOurClient(const std::string& url, const std::filesystem::path& target) {
  const std::u16string path = kr::platform::utf8ToUtf16(target.string());
  const auto start = std::chrono::steady_clock::now();
  DataStream* file = KR_Stream_openDownloadFile(path.c_str());
  int reports = 0;
  const int ok = KR_Http_get(url.c_str(), file, countProgress, &reports) & KR_Stream_finishDownloadFile(file);
  KR_Stream_close(file);
  // Taken after the close, so opening and finishing the file count towards our time.
  const double took = seconds(std::chrono::steady_clock::now() - start);
  return ok == 1 && std::filesystem::file_size(target) == kFileSize ? took : -1;
}

double downloadWithCurl(const std::string& url, const std::filesystem::path& target) {
  const std::string command = "curl -s -o '" + target.string() + "' '" + url + "'";
  const auto start = std::chrono::steady_clock::now();
  // Waits for the command to end, so curl's time includes starting the shell and the curl process.
  const int status = std::system(command.c_str());
  const double took = seconds(std::chrono::steady_clock::now() - start);
  // Without -f, curl exits with 0 even on an HTTP error page; the size check catches that.
  return status == 0 && std::filesystem::file_size(target) == kFileSize ? took : -1;
}

// Each iteration downloads once with curl and once with our client, the two taking turns to
// go first, so that both see the same state of the machine; the time reported is ours.
void BM_OurClientBesideCurl(benchmark::State& state) {
  auto& s = setup();
  const auto ours = s.dir / "ours.bin";
  const auto theirs = s.dir / "curl.bin";
  bool curlFirst = true;
  for (auto _ : state) {
    double curlTime = 0;
    double ourTime = 0;
    for (const bool curlNow : {curlFirst, !curlFirst}) {
      std::filesystem::remove(curlNow ? theirs : ours);
      (curlNow ? curlTime : ourTime) =
          curlNow ? downloadWithCurl(s.url, theirs) : downloadWithOurClient(s.url, ours);
    }
    if (curlTime < 0 || ourTime < 0) {
      state.SkipWithError("download failed");
      break;
    }
    s.curlTimes.push_back(curlTime);
    s.ourTimes.push_back(ourTime);
    state.SetIterationTime(ourTime);
    curlFirst = !curlFirst;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_OurClientBesideCurl)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setup().server->listening()) {
    std::fprintf(stderr, "cannot start the local HTTP server\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  const auto& s = setup();
  if (!s.ourTimes.empty()) {
    std::printf("256 MiB download into a file, medians of %zu runs each\n", s.ourTimes.size());
    kr::bench::reportGoal({"HTTP download to a file / curl", median(s.ourTimes) * 1e3,
                           median(s.curlTimes) * 1e3, "ms", kr::bench::Bound::atMost, 1.05});
  }
  benchmark::Shutdown();
  return 0;
}
