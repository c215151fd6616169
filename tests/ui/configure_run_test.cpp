// The configure button's run against the simulated HID device and the simulated disk devices:
// what the window is shown, what reaches the device after a confirmation, the boxes, and every
// write that fails ending in its own error box instead of "配置成功！".
#include "ui/configure_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device_event.h"
#include "disk/link.h"
#include "disk_run_fixture.h"
#include "file_tree.h"
#include "foundation/byte_order.h"
#include "kr_settings.h"
#include "own_temp_folder.h"
#include "package/program_entry.h"
#include "recording_main_view.h"
#include "scratch_dir.h"
#include "settings_block.h"
#include "sim/disk_device.h"
#include "sim/hid_device.h"
#include "ui/updater.h"

namespace {

using kr::test::BandGroup;
using kr::test::Bytes;
using kr::test::SettingsBlockMaker;
using kr::ui::ConfigureResult;
using kr::ui::SettingsAnswers;
using kr::ui::SettingsWindow;

constexpr std::uint32_t kSettingsSector = kr::test::kSecondMapSettings;
constexpr std::uint32_t kMainSector = kr::test::kSecondMapMainSetting;
constexpr std::size_t kModemInSector = 260;

// The window as a test answers it: `answer` edits the answers and says what the user did.
class ScriptedHost final : public kr::ui::SettingsHost {
 public:
  std::function<int(SettingsAnswers&)> answer = [](SettingsAnswers&) { return 1; };
  int shown = 0;
  SettingsWindow window;

  int showSettings(const SettingsWindow& w, SettingsAnswers& answers) override {
    ++shown;
    window = w;
    return answer(answers);
  }
};

// Two X bands, one K band with its range, the zone in byte 93; a pattern past the bands' ranges
// that the device keeps in its sector.
SettingsBlockMaker deviceSettings() {
  SettingsBlockMaker maker;
  maker.count(BandGroup::X, 2).count(BandGroup::K, 1).band(0, true).range(2, 24100, 24200).zoneInByte(8);
  for (std::size_t i = 1000; i < 1100; ++i) maker.set(i, static_cast<std::uint8_t>(i));
  return maker;
}

// The answers of the tests' user: band 0 off, band 2 on, zone -5, the APN changed.
int editAnswers(SettingsAnswers& a) {
  a.checked[kr::ui::kFirstBandBox + 0] = false;
  a.checked[kr::ui::kFirstBandBox + 2] = true;
  a.texts[kr::ui::kTimeZoneCombo] = u"-5";
  a.texts[kr::ui::kApnEdit] = u"3gnet";
  return 1;
}

// The block the device must hold after editAnswers.
Bytes editedSettings() {
  return deviceSettings().band(0, false).band(2, true).zoneInByte(-5).sealedBytes();
}

class HidConfigure : public ::testing::Test {
 protected:
  HidConfigure() : device_(options()) {
    backend_.add(device_);
    updater_.setView(&view_);
    updater_.setSettingsHost(&host_);
  }

  static kr::sim::SimHidDevice::Options options() {
    kr::sim::SimHidDevice::Options o;
    o.unansweredWaitMs = 5;
    return o;
  }

  void prepare(const Bytes& settings, const ModemSetting* modem) {
    device_.flash() = kr::test::settingsDeviceFlash(settings, modem);
  }
  void put(std::uint32_t address, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), device_.flash().begin() + address);
  }
  Bytes flashAt(std::uint32_t address, std::size_t length) const {
    return Bytes(device_.flash().begin() + address, device_.flash().begin() + address + length);
  }
  bool connect() { return updater_.connectNamed(device_.options().path.c_str()); }
  std::size_t writesSince(std::size_t before) const {
    std::size_t writes = 0;
    for (std::size_t i = before; i < device_.commands().size(); ++i)
      writes += device_.commands()[i].code == 0xF3;
    return writes;
  }
  std::u16string lastBox() const {
    const auto boxes = view_.messageBoxes();
    return boxes.empty() ? std::u16string() : boxes.back().text;
  }

  kr::sim::SimHidDevice device_;
  kr::sim::SimHidBackend backend_;
  kr::test::RecordingMainView view_;
  ScriptedHost host_;
  kr::ui::Updater updater_;
};

TEST_F(HidConfigure, ConfirmedSettingsAndModemReachTheDeviceThenItIsReadAgainAndFinished) {
  const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "secret");
  prepare(deviceSettings().sealedBytes(), &modem);
  ASSERT_TRUE(connect());
  ASSERT_EQ(updater_.machine()->settingsFormat, 5) << "the whole sector is read, its newest format with it";
  host_.answer = editAnswers;
  const std::size_t before = device_.commands().size();
  EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kConfigured);
  ASSERT_EQ(host_.shown, 1);
  EXPECT_EQ(host_.window.title, u"配置   C7PD   Boot:1046");
  EXPECT_EQ(host_.window.find(kr::ui::kFirstBandBox + 2)->text, u"K頻段");
  EXPECT_EQ(lastBox(), kr::ui::kConfiguredMessage);

  EXPECT_EQ(flashAt(kSettingsSector, KR_SETTINGS_BLOCK_SIZE), editedSettings())
      << "the edited block, its checksum renewed, the rest of the sector as the device had it";
  const Bytes modemPart = flashAt(kMainSector + kModemInSector, KR_MODEM_SETTING_SIZE);
  const ModemSetting written = KR_ModemSetting_decode(
      std::span<const std::uint8_t, KR_MODEM_SETTING_SIZE>(modemPart.data(), KR_MODEM_SETTING_SIZE));
  EXPECT_EQ(std::string(written.accessPoint.data(), 6), std::string("3gnet\0", 6));
  EXPECT_EQ(std::string(written.companyName.data(), 12), "China Mobile");
  EXPECT_EQ(writesSince(before), 2u) << "the settings sector and the main-setting sector";
  EXPECT_EQ(device_.commands().back().code, 0xF4) << "the finish ends the run";
  EXPECT_EQ(
      Bytes(updater_.machine()->settingsBlock, updater_.machine()->settingsBlock + KR_SETTINGS_BLOCK_SIZE),
      editedSettings())
      << "the Machine holds what the device read back";
}

TEST_F(HidConfigure, EveryFailedWriteEndsInItsOwnBoxAndNeverInSuccess) {
  struct Case {
    const char* what;
    kr::sim::HidFault fault;
    std::size_t commandsAhead;  // after the confirmation, or before the end of a clean run
    bool fromEnd;
    ConfigureResult result;
    const char16_t* box;
  };
  const Case cases[] = {
      {"settings write", kr::sim::HidFault::badStatus, 0, false, ConfigureResult::kSettingsWriteFailed,
       kr::ui::kSettingsWriteFailedMessage},
      {"main-setting write", kr::sim::HidFault::badStatus, 1, false, ConfigureResult::kMainSettingWriteFailed,
       kr::ui::kMainSettingWriteFailedMessage},
      {"reading the device again", kr::sim::HidFault::noReply, 2, false, ConfigureResult::kFinishFailed,
       kr::ui::kFinishFailedMessage},
      {"finish command", kr::sim::HidFault::badStatus, 1, true, ConfigureResult::kFinishFailed,
       kr::ui::kFinishFailedMessage},
  };
  const ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "password");
  prepare(deviceSettings().sealedBytes(), &modem);
  ASSERT_TRUE(connect());
  // A clean run tells how many commands the configuration takes.
  std::size_t before = device_.commands().size();
  ASSERT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kConfigured);
  const std::size_t runCommands = device_.commands().size() - before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.clearMessageBoxes();
    device_.injectFault(c.fault, c.fromEnd ? runCommands - c.commandsAhead : c.commandsAhead);
    before = device_.commands().size();
    EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, c.result);
    const auto boxes = view_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].icon, kr::ui::MessageIcon::kError);
    EXPECT_EQ(boxes[0].caption, kr::ui::kSettingsCaption);
    ASSERT_TRUE(connect());  // a fault that ended the read leaves no session behind
  }
}

TEST_F(HidConfigure, UneditableSettingsGetTheErrorBoxAndNoWindow) {
  struct Case {
    const char* what;
    Bytes settings;
  };
  Bytes format4(KR_SETTINGS_BLOCK_SIZE, 0);
  kr::storeLe32(format4.data() + 4 + 60, KR_RECORD_MAGIC);
  kr::storeLe32(format4.data(), KR_Mem_byteSum(format4.data() + 4, 64));
  const Case cases[] = {
      {"format 4", format4},
      {"unknown format", Bytes(KR_SETTINGS_BLOCK_SIZE, 0xFF)},
      {"more bands than switches",
       SettingsBlockMaker().count(BandGroup::X, 120).count(BandGroup::Ku, 9).sealedBytes()},
      {"a negative band count",
       SettingsBlockMaker().count(BandGroup::Ka, -3).count(BandGroup::K, 5).sealedBytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.clearMessageBoxes();
    host_.shown = 0;
    prepare(c.settings, nullptr);
    ASSERT_TRUE(connect());
    const std::size_t before = device_.commands().size();
    EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kNoSettings);
    EXPECT_EQ(host_.shown, 0);
    EXPECT_EQ(lastBox(), kr::ui::kNoSettingsMessage);
    EXPECT_EQ(device_.commands().size(), before) << "nothing is sent";
    EXPECT_EQ(flashAt(kSettingsSector, KR_SETTINGS_BLOCK_SIZE), c.settings);
  }
}

TEST_F(HidConfigure, ClosedWindowMissingWindowAndDepartedDeviceWriteNothingAndSayNothing) {
  struct Case {
    const char* what;
    std::function<int(SettingsAnswers&)> answer;
    ConfigureResult result;
  };
  const Case cases[] = {
      {"closed", [](SettingsAnswers& a) { return editAnswers(a), 0; }, ConfigureResult::kNotConfirmed},
      {"not created", [](SettingsAnswers&) { return -1; }, ConfigureResult::kNotConfirmed},
      {"device removed meanwhile",
       [this](SettingsAnswers& a) {
         device_.unplug();
         updater_.onDeviceChange(kr::test::hidEvent(false, device_));
         return editAnswers(a);
       },
       ConfigureResult::kDisconnected},
  };
  const ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "password");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device_.plugIn();
    prepare(deviceSettings().sealedBytes(), &modem);
    ASSERT_TRUE(connect());
    view_.clearMessageBoxes();
    host_.answer = c.answer;
    const std::size_t before = device_.commands().size();
    EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, c.result);
    EXPECT_TRUE(view_.messageBoxes().empty());
    EXPECT_EQ(writesSince(before), 0u);
    EXPECT_EQ(flashAt(kSettingsSector, KR_SETTINGS_BLOCK_SIZE), deviceSettings().sealedBytes());
  }
}

// The run as the command line drives it: values in (no control named), a typed outcome out with
// its message, and nothing shown.
TEST_F(HidConfigure, ValuesInAndATypedOutcomeOutWithoutAnyBox) {
  const ModemSetting modem = kr::test::modemWith("China Mobile", "cmnet", "guest", "secret");
  prepare(deviceSettings().sealedBytes(), &modem);
  ASSERT_TRUE(connect());
  std::optional<kr::ui::SettingsValues> shown;
  kr::ui::SettingsValuesHost edits([&shown](kr::ui::SettingsValues& values) {
    shown = values;
    values.bands.at(0).on = false;
    values.bands.at(2).on = true;
    values.timeZone = -5;
    values.modem->accessPoint = u"3gnet";
    return true;
  });
  const kr::ui::ConfigureOutcome outcome = kr::ui::runConfiguration(updater_, &edits);
  EXPECT_TRUE(outcome.configured());
  EXPECT_EQ(outcome.message, kr::ui::kConfiguredMessage);
  EXPECT_TRUE(view_.messageBoxes().empty()) << "the typed run shows nothing";
  EXPECT_EQ(flashAt(kSettingsSector, KR_SETTINGS_BLOCK_SIZE), editedSettings())
      << "the values give the same block as the window's answers";
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, u"配置   C7PD   Boot:1046");
  ASSERT_EQ(shown->bands.size(), 3u);
  EXPECT_EQ(shown->bands[2].label, u"K頻段");
  EXPECT_EQ(shown->bands[2].box, kr::ui::kFirstBandBox + 2);
  EXPECT_TRUE(shown->bands[0].on);
  EXPECT_EQ(shown->timeZone, 8);
  ASSERT_TRUE(shown->modem);
  EXPECT_EQ(shown->modem->company, u"China Mobile");
  EXPECT_EQ(shown->modem->password, u"secret");

  // What the window shows now is what the run wrote.
  const std::optional<kr::ui::SettingsValues> after = kr::ui::readSettings(updater_);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->bands[0].on);
  EXPECT_TRUE(after->bands[2].on);
  EXPECT_EQ(after->timeZone, -5);
  EXPECT_EQ(after->modem->accessPoint, u"3gnet");

  // A write that fails ends in its own message, and refused values write nothing.
  device_.injectFault(kr::sim::HidFault::badStatus, 0);
  const kr::ui::ConfigureOutcome failed = kr::ui::runConfiguration(updater_, &edits);
  EXPECT_EQ(failed.result, ConfigureResult::kSettingsWriteFailed);
  EXPECT_EQ(failed.message, kr::ui::kSettingsWriteFailedMessage);
  ASSERT_TRUE(connect());
  const std::size_t before = device_.commands().size();
  kr::ui::SettingsValuesHost refusing([](kr::ui::SettingsValues&) { return false; });
  const kr::ui::ConfigureOutcome closed = kr::ui::runConfiguration(updater_, &refusing);
  EXPECT_EQ(closed.result, ConfigureResult::kNotConfirmed);
  EXPECT_TRUE(closed.message.empty());
  EXPECT_EQ(writesSince(before), 0u);
  EXPECT_TRUE(view_.messageBoxes().empty());
}

TEST_F(HidConfigure, UneditableSettingsHaveNoValuesAndTheRunSaysWhy) {
  prepare(Bytes(KR_SETTINGS_BLOCK_SIZE, 0xFF), nullptr);
  ASSERT_TRUE(connect());
  EXPECT_FALSE(kr::ui::readSettings(updater_));
  kr::ui::SettingsValuesHost edits([](kr::ui::SettingsValues&) { return true; });
  const kr::ui::ConfigureOutcome outcome = kr::ui::runConfiguration(updater_, &edits);
  EXPECT_EQ(outcome.result, ConfigureResult::kNoSettings);
  EXPECT_EQ(outcome.message, kr::ui::kNoSettingsMessage);
}

// Values taken from a window and put back unchanged answer it as the untouched window does, so
// that storing them changes nothing the user did not change.
TEST(SettingsValues, UntouchedValuesGiveTheUntouchedAnswers) {
  const ModemSetting modem = kr::test::modemWith("Company", "apn", "user", "password");
  const Bytes block = deviceSettings().sealedBytes();
  const SettingsWindow window = kr::ui::buildSettingsWindow(
      std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE>(block.data(), KR_SETTINGS_BLOCK_SIZE), 5, u"C7PD",
      0, modem);
  const SettingsAnswers untouched = SettingsAnswers::of(window);
  SettingsAnswers answers = untouched;
  kr::ui::applySettingsValues(kr::ui::settingsValuesOf(window, untouched), answers);
  EXPECT_EQ(answers.checked, untouched.checked);
  EXPECT_EQ(answers.texts, untouched.texts);
}

// Disk devices: a simulated BR25 frame device and a file device (a folder with "upbuf.dat").
class DiskConfigure : public kr::test::DiskRunFixture {
 protected:
  DiskConfigure() { updater_.setSettingsHost(&host_); }

  kr::sim::SimDiskDevice* plugFrameDevice() {
    kr::sim::SimDiskDevice::Options o;
    o.vendorText = "BR25XY37";
    MainSetting record{};
    record.modelCode = kr::package::modelCodeWord("CBXY");
    record.layoutKind = 4;
    o.record = record;
    o.modem = kr::test::modemWith("Company", "apn", "user", "password");
    o.clientName = kr::settings::kClientName;
    kr::sim::SimDiskDevice* device = plugIn(o);
    if (device == nullptr) return nullptr;
    device->writeFlash(device->options().settingsAddress, deviceSettings().sealedBytes());
    updater_.scanDisks();
    return updater_.connected() ? device : nullptr;
  }

  ScriptedHost host_;
};

TEST_F(DiskConfigure, FrameDeviceTakesSettingsMainSettingAndFinishAsFrames) {
  kr::sim::SimDiskDevice* device = plugFrameDevice();
  if (device == nullptr && !whyNot_.empty()) GTEST_SKIP() << whyNot_;
  ASSERT_NE(device, nullptr);
  host_.answer = editAnswers;
  EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kConfigured);
  EXPECT_EQ(host_.window.title, u"配置   CBXY");
  EXPECT_EQ(lastBox(), kr::ui::kConfiguredMessage);
  EXPECT_EQ(device->readFlash(device->options().settingsAddress, KR_SETTINGS_BLOCK_SIZE), editedSettings());
  const Bytes main = device->readFlash(device->options().mainSettingAddress, KR_SECTOR_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(main.data()) + kModemInSector + 100, 6),
            std::string("3gnet\0", 6));
  const auto frames = device->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().command, DISK_CMD_FINISH);
}

TEST_F(DiskConfigure, FrameDeviceFailuresNameTheWriteThatFailed) {
  const std::size_t regionFrames = kr::test::framesOfRegion(KR_SECTOR_SIZE);
  struct Case {
    const char* what;
    std::size_t refusedFrame;
    ConfigureResult result;
    const char16_t* box;
  };
  const Case cases[] = {
      {"settings region", 3, ConfigureResult::kSettingsWriteFailed, kr::ui::kSettingsWriteFailedMessage},
      {"main-setting region", regionFrames + 1, ConfigureResult::kMainSettingWriteFailed,
       kr::ui::kMainSettingWriteFailedMessage},
      {"finish frame", 2 * regionFrames, ConfigureResult::kFinishFailed, kr::ui::kFinishFailedMessage},
  };
  kr::sim::SimDiskDevice* device = plugFrameDevice();
  if (device == nullptr && !whyNot_.empty()) GTEST_SKIP() << whyNot_;
  ASSERT_NE(device, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.clearMessageBoxes();
    device->refuseFrame(kr::sim::FrameRefusal::writeError, c.refusedFrame);
    EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, c.result);
    const auto boxes = view_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
  }
}

TEST_F(DiskConfigure, FileDeviceKeepsTheEditedBlockInItsSetDat) {
  kr::test::ScratchDir root;
  kr::test::writeTree(root.file("upbuf.dat"), std::string(5, '\xFF'));
  const Bytes settings = deviceSettings().sealedBytes();
  kr::test::writeTree(root.file("set.dat"), std::string(settings.begin(), settings.end()));
  for (const char* name : {"oled.dat", "voice.dat", "radar.dat", "data.dat"})
    kr::test::writeTree(root.file(name), std::string(16, '\0'));
  const std::u16string wide = root.path().u16string();
  ASSERT_EQ(KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, wide.c_str(), u"JL  DEVI"), 1);
  host_.answer = editAnswers;
  EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kConfigured);
  EXPECT_EQ(lastBox(), kr::ui::kConfiguredMessage);
  const Bytes edited = editedSettings();
  EXPECT_EQ(kr::test::readWhole(root.file("set.dat")), std::string(edited.begin(), edited.end()));

  // A set.dat that cannot be replaced is a failed settings write.
  std::filesystem::remove(root.file("set.dat"));
  std::filesystem::create_directory(root.file("set.dat"));
  view_.clearMessageBoxes();
  EXPECT_EQ(kr::ui::runWindowConfiguration(updater_, &host_).result, ConfigureResult::kSettingsWriteFailed);
  ASSERT_EQ(view_.messageBoxes().size(), 1u);
  EXPECT_EQ(view_.messageBoxes()[0].text, kr::ui::kSettingsWriteFailedMessage);
}

}  // namespace
