// The front object's policies: which devices it accepts (stamping blank ones through their
// family), and what the status refresh shows for a connected device and after a removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "update_fixture.h"

namespace {

using kr::test::UpdateRunFixture;

// A disk-like family whose devices may lack client areas or a stamp; it counts the stamps asked.
struct StandInFamily {
  static inline std::uint8_t areas[KR_CLIENT_AREAS_SIZE];
  static inline bool hasAreas = true;
  static inline int stamps = 0;
  static inline int session = 0;
  static inline Machine* owner = nullptr;

  static void* create(Machine* machine) {
    owner = machine;
    return &session;
  }
  static void release(void*) {}
  // Reads the device's client areas into the Machine, as a session's open does.
  static int open(void*, const char16_t*, const char16_t*) {
    std::memcpy(owner->clientAreas, areas, sizeof areas);
    return 1;
  }
  static int clientAreas(const void*) { return hasAreas ? 1 : 0; }
  static int isConnected(const void*) { return 1; }
  static int stamp(void*) {
    ++stamps;
    return 1;
  }
  static DeviceFamily family(bool withStamp) {
    DeviceFamily f{};
    f.kind = KR_MACHINE_KIND_DISK;
    f.create = create;
    f.free = release;
    f.open = open;
    f.hasClientAreas = clientAreas;
    f.isConnected = isConnected;
    f.stampClientName = withStamp ? stamp : nullptr;
    return f;
  }
};

std::string clientAreaText(const std::uint8_t* area) {
  return std::string(reinterpret_cast<const char*>(area), std::strlen(kr::settings::kClientName));
}

class Updater : public UpdateRunFixture {};

TEST_F(Updater, BlankHidDeviceIsStampedAndAnotherEditionsDeviceIsDeclined) {
  // Blank: the client name goes into the first map's client-ID sector and the device stays.
  ASSERT_TRUE(connect());
  EXPECT_EQ(clientAreaText(device_.flash().data() + KR_HID_FIRST_MAP.clientId), kr::settings::kClientName);
  EXPECT_EQ(clientAreaText(machine_->clientAreas), kr::settings::kClientName);
  EXPECT_EQ(device_.count(HID_CMD_DECLINE), 0);

  // Another edition's name: refused, told so, and not connected.
  KR_Machine_freeSession(machine_);
  std::memcpy(device_.flash().data() + KR_HID_FIRST_MAP.clientId, "Another", 7);
  EXPECT_FALSE(connect());
  EXPECT_EQ(device_.count(HID_CMD_DECLINE), 1);
  EXPECT_FALSE(updater_.connected());
  EXPECT_EQ(machine_->session, nullptr);
}

TEST_F(Updater, AcceptTestForEveryKindOfDevice) {
  struct Case {
    const char* what;
    bool hasAreas;
    const char* area1;  // null: blank
    bool withStamp;
    int accepted;
    int stamps;
  } const cases[] = {
      {"no client areas", false, nullptr, false, 1, 0},
      {"blank, family stamps", true, nullptr, true, 1, 1},
      {"blank, family cannot stamp", true, nullptr, false, 0, 0},
      {"this edition", true, kr::settings::kClientName, false, 1, 0},
      {"another edition", true, "Another", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(StandInFamily::areas, 0xFF, sizeof StandInFamily::areas);
    if (c.area1 != nullptr) std::memcpy(StandInFamily::areas, c.area1, std::strlen(c.area1));
    StandInFamily::hasAreas = c.hasAreas;
    StandInFamily::stamps = 0;
    const DeviceFamily family = StandInFamily::family(c.withStamp);
    updater_.addFamily(&family);
    EXPECT_EQ(KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, u"/media/disk", u"BR25"), c.accepted);
    EXPECT_EQ(StandInFamily::stamps, c.stamps);
    EXPECT_EQ(updater_.connected(), c.accepted == 1);
    KR_Machine_freeSession(machine_);
  }
}

TEST_F(Updater, StatusRefreshShowsTheDeviceAndClearsEverythingWhenItIsGone) {
  placeRecord(KR_HID_SECOND_MAP, "V701");
  stampClient(KR_HID_SECOND_MAP);
  ASSERT_TRUE(connect());
  // The data version is the GPS version's year and month: 2024-03-15.
  machine_->mainSetting.gpsVersion = 1710460800;
  const std::u16string package = dir_.put("p.dkr", "bytes");
  view_.setText(kr::ui::kPackagePathEdit, package);
  updater_.refreshStatus();
  EXPECT_EQ(view_.title(), u"Veltrix   連接成功！   當前版本：2403");
  EXPECT_TRUE(view_.enabled().at(kr::ui::kUpdateButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kOpenButton));
  EXPECT_TRUE(view_.enabled().at(kr::ui::kConfigureButton));
  EXPECT_FALSE(view_.visible().at(kr::ui::kGpsOnlyCheck)) << "every refresh ends with 108 hidden";

  // A package path that cannot be read keeps "更新" off.
  view_.setText(kr::ui::kPackagePathEdit, package + u".missing");
  updater_.refreshStatus();
  EXPECT_FALSE(view_.enabled().at(kr::ui::kUpdateButton));

  KR_Machine_disconnect(machine_);
  updater_.refreshStatus();
  EXPECT_EQ(view_.title(), u"Veltrix   未連接硬件！");
  for (int control : {kr::ui::kOpenButton, kr::ui::kConfigureButton, kr::ui::kGpsOnlyCheck, kr::ui::kUpdateButton}) {
    EXPECT_FALSE(view_.enabled().at(control)) << control;
  }
  EXPECT_EQ(view_.text(kr::ui::kPackagePathEdit), u"");
  EXPECT_EQ(view_.text(kr::ui::kNetworkVersionEdit), u"");
}

}  // namespace
