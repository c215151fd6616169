// Every file the tool writes, truncates or removes in a disk device's root lies in that root: a
// symbolic link put in the place of one ("temp.bin", "main.dat", "set.dat", "upbuf.dat") fails
// its step with the step's code and the file it points to stays as it was; a link among the
// files a run clears or replaces goes itself, never what it names.
#include <gtest/gtest.h>

#include <functional>

#include "disk/layout.h"
#include "disk/small_writes.h"
#include "disk/update.h"
#include "disk_fixture.h"
#include "scratch_dir.h"

namespace {

using namespace kr::test;

DataBlob blob(const Bytes& bytes) {
  return DataBlob{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), 0};
}

enum class Device { kFrame, kFile };

struct RootLink {
  const char* what;
  Device device;
  const char* name;  // in the root, made a link to a copy of itself elsewhere
  std::function<int(DiskMachine&)> act;
  int result;
  bool linkStays;    // else the run put a file of its own in the link's place
  bool nothingSent;  // no frame reached the device: the step failed before the flash was written
};

const Bytes kData = patternBytes(3000, 9);
const Bytes kSettings = checkedSettings(5, 6, 7);

// A frame device's update run that writes GPS data, with or without the settings reset.
int frameRun(DiskMachine& device, bool resetSettings) {
  UpdatePlan plan{};
  plan.newSetting = device.machine()->mainSetting;
  plan.modem = device.machine()->modemSetting;
  plan.writeGps = 1;
  plan.gps = blob(kData);
  plan.resetSettings = resetSettings ? 1 : 0;
  if (KR_MachineDisk_planLayout(&plan.newSetting, &plan, device.session(), 1, 0, 0) != 0) return -999;
  return KR_MachineDisk_update(&plan, device.session());
}

// A file device's update run: every data file, or the GPS data alone.
int fileRun(DiskMachine& device, bool gpsOnly) {
  UpdatePlan plan{};
  plan.writeGps = 1;
  plan.gps = blob(kData);
  if (!gpsOnly) {
    plan.writeDisplay = plan.writeVoice = plan.writeRadarMute = 1;
    plan.display = plan.voice = plan.radarMute = blob(kData);
  }
  return KR_MachineDisk_update(&plan, device.session());
}

int writeSettings(DiskMachine& device) {
  return KR_Machine_writeSettings(device.machine(), kSettings.data());
}

TEST(RootLinks, WritesIntoTheRootNeverFollowALinkOutOfIt) {
  const RootLink cases[] = {
      {"frame channel", Device::kFrame, "temp.bin", [](DiskMachine& d) { return frameRun(d, false); },
       KR_DISK_MAIN_SETTING_FAILED, true, false},
      {"main setting shown", Device::kFrame, "main.dat", [](DiskMachine& d) { return frameRun(d, false); },
       KR_DISK_MAIN_SETTING_FAILED, true, true},
      {"main setting alone", Device::kFrame, "main.dat",
       [](DiskMachine& d) { return KR_Machine_writeMainSetting(d.machine(), nullptr); }, 0, true, true},
      {"settings reset of a run", Device::kFrame, "set.dat", [](DiskMachine& d) { return frameRun(d, true); },
       KR_DISK_MAIN_SETTING_FAILED, true, false},
      {"settings of a frame device", Device::kFrame, "set.dat", writeSettings, 0, true, true},
      {"settings of a file device", Device::kFile, "set.dat", writeSettings, 0, true, true},
      {"settings placed by a run", Device::kFile, "set.dat", [](DiskMachine& d) { return fileRun(d, false); },
       KR_DISK_ROOT_FAILED, true, true},
      {"update marker", Device::kFile, "upbuf.dat", [](DiskMachine& d) { return fileRun(d, false); },
       KR_DISK_ROOT_FAILED, true, true},
      {"data file the run rewrites", Device::kFile, "oled.dat",
       [](DiskMachine& d) { return fileRun(d, false); }, 0, false, true},
      {"data file the run keeps", Device::kFile, "voice.dat", [](DiskMachine& d) { return fileRun(d, true); },
       0, true, true},
  };
  for (const RootLink& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir root;
    ScratchDir elsewhere;
    OwnTempFolder temp;
    if (c.device == Device::kFrame) {
      writeFrameDevice(root.path(), frameRecord());
    } else {
      writeFileDevice(root.path());
    }
    // The device still opens: the link names a copy of what stood there.
    const fs::path outside = elsewhere.file(c.name);
    const std::string before = fs::exists(root.file(c.name)) ? readWhole(root.file(c.name)) : "outside";
    writeTree(outside, before);
    fs::remove(root.file(c.name));
    fs::create_symlink(outside, root.file(c.name));
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path()));

    EXPECT_EQ(c.act(device), c.result);
    EXPECT_EQ(readWhole(outside), before) << "nothing is written through the link";
    EXPECT_EQ(fs::is_symlink(root.file(c.name)), c.linkStays);
    if (c.nothingSent) {
      EXPECT_FALSE(fs::exists(root.file("temp.bin")));
    }
  }
}

}  // namespace
