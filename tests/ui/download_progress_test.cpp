#include "ui/download_progress.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "recording_main_view.h"
#include "ui/main_window_events.h"

namespace {

using kr::test::RecordingMainView;

// A download's meter whose events the window's adapter shows in a recording view.
class DownloadProgress : public ::testing::Test {
 protected:
  std::u16string caption() { return view_.text(kr::ui::kProgressGroup); }

  RecordingMainView view_;
  kr::ui::MainWindowEvents events_{view_, u"Veltrix"};
  kr::ui::DownloadMeter meter_{&events_};
};

struct CaptionCase {
  int permyriad;
  std::int64_t perSecond;
  std::int64_t secondsLeft;
  const char16_t* caption;
};

// The first number is in hundredths of a percent and the speed is divided by 1024: 1234 reads
// 12.34% and 1536 reads 1.50. Hours and minutes appear only when they are not zero, so 7200
// seconds skips the minutes, while seconds stay even at 0. With no time left the whole last piece
// is dropped.
TEST(DownloadCaption, PiecesAppearAsTheTimeNeedsThem) {
  const CaptionCase cases[] = {
      {1234, 1536, 3723, u"下載進度：12.34% 速度1.50Kb/s  剩餘時間1小時2分鐘3秒"},
      {5, 0, 0, u"下載進度：00.05% 速度0.00Kb/s  "},
      {10000, 2048, 1, u"下載進度：100.00% 速度2.00Kb/s  剩餘時間1秒"},
      {700, 100, 60, u"下載進度：07.00% 速度0.10Kb/s  剩餘時間1分鐘0秒"},
      {0, 1024, 7200, u"下載進度：00.00% 速度1.00Kb/s  剩餘時間2小時0秒"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kr::ui::downloadCaption(c.permyriad, c.perSecond, c.secondsLeft), c.caption) << c.secondsLeft;
  }
}

TEST_F(DownloadProgress, CallbackStoresTheValuesMovesTheBarAndLetsTheTransferGoOn) {
  EXPECT_EQ(KR_Ui_downloadProgress(&meter_, 0, 0, 5000), 0);
  EXPECT_EQ(KR_Ui_downloadProgress(&meter_, 4096, 2048, 5000), 0);
  const auto counters = meter_.counters();
  EXPECT_EQ(counters.permyriad, 4096);
  EXPECT_EQ(counters.received, 2048);
  EXPECT_EQ(counters.total, 5000);
  EXPECT_EQ(view_.progressPositions(), (std::vector<int>{0, 4096}));
}

TEST_F(DownloadProgress, TickMeasuresTheBytesSinceTheLastTick) {
  // Four seconds of a 10 KiB download: the first tick counts everything so far; a stalled
  // second shows no remaining time.
  KR_Ui_downloadProgress(&meter_, 0, 0, 10240);
  KR_Ui_downloadProgress(&meter_, 2000, 2048, 10240);
  meter_.tick();
  EXPECT_EQ(caption(), u"下載進度：20.00% 速度2.00Kb/s  剩餘時間5秒");
  meter_.tick();
  EXPECT_EQ(caption(), u"下載進度：20.00% 速度0.00Kb/s  ");
  KR_Ui_downloadProgress(&meter_, 6000, 6144, 10240);
  meter_.tick();
  EXPECT_EQ(caption(), u"下載進度：60.00% 速度4.00Kb/s  剩餘時間2秒");
  KR_Ui_downloadProgress(&meter_, 10000, 10240, 10240);
  meter_.tick();
  EXPECT_EQ(caption(), u"下載進度：100.00% 速度4.00Kb/s  剩餘時間1秒");
  // A new download starts its counters again, and its tick runs until it stops.
  meter_.start();
  EXPECT_TRUE(meter_.ticking());
  meter_.tick();
  EXPECT_EQ(caption(), u"下載進度：00.00% 速度0.00Kb/s  ");
  meter_.stop();
  EXPECT_FALSE(meter_.ticking());
}

// The text after the last dot decides, whatever its case, and a name without a dot is compared
// whole, which is why a bare "zip" counts. A query after the extension becomes part of it and
// spoils the match.
TEST(DownloadArchiveRule, OnlyAnExactArchiveExtensionCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://h/p/pack.zip", true},     {"http://h/p/PACK.ZIP", true},
      {"http://h/p/a.RaR", true},        {"http://h/p/a.7z", true},
      {"http://h/p/a.dkr", false},       {"http://h/p/a.zip?x=1", false},
      {"http://h/p/noextension", false}, {"zip", true},
      {"http://h/p/a.", false},          {"http://h/p/a.tar.7Z", true},
      {"http://h/p/a.zipx", false},
  };
  for (const auto& [url, archive] : cases) EXPECT_EQ(kr::ui::namesArchive(url), archive) << url;
}

TEST_F(DownloadProgress, UnzipAcceptsDkrEntriesAndFollowsTheExtraction) {
  for (const auto& [name, accepted] :
       std::initializer_list<std::pair<const char16_t*, int>>{{u"DATA.DKR", 1},
                                                              {u"dir/a.b.dkr", 1},
                                                              {u"x.Dkr", 1},
                                                              {u"dkr", 1},
                                                              {u"a.dkr.txt", 0},
                                                              {u"readme.txt", 0},
                                                              {u"a.dkrx", 0},
                                                              {u"a.", 0}}) {
    EXPECT_EQ(KR_Ui_unzipProgress(0, name, nullptr), accepted) << kr::platform::utf16ToUtf8(name);
    EXPECT_EQ(KR_Ui_unzipProgress(0, name, &meter_), accepted) << kr::platform::utf16ToUtf8(name);
  }
  const std::uint64_t size = 70000;
  const std::uint64_t done = 4096;
  EXPECT_EQ(KR_Ui_unzipProgress(1, &size, &meter_), 0);
  EXPECT_EQ(KR_Ui_unzipProgress(2, &done, &meter_), 0);
  EXPECT_EQ(KR_Ui_unzipProgress(2, &size, &meter_), 0);
  EXPECT_EQ(view_.progressRange(), (std::pair<int, int>{0, 70000}));
  EXPECT_EQ(view_.progressPositions(), (std::vector<int>{0, 4096, 70000}));
  // An entry beyond the bar's int range is shown in coarser units, ending at the range's end.
  const std::uint64_t huge = 6ull << 30;
  EXPECT_EQ(KR_Ui_unzipProgress(1, &huge, &meter_), 0);
  EXPECT_EQ(KR_Ui_unzipProgress(2, &huge, &meter_), 0);
  EXPECT_EQ(view_.progressPositions().back(), view_.progressRange().second);
  EXPECT_GT(view_.progressRange().second, 0);
}

}  // namespace
