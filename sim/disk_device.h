// A simulated JieLi disk device: what the firmware of a real one does for the tool, served as a
// real mounted file system (sim/served_volume.h: through FUSE on Linux), so that the tool's plain file calls
// reach it as they reach a real removable disk. SimRemovableBackend (sim/removable_backend.h) makes it appear
// among the removable drives.
//
// Its chip family comes from its vendor text: "JL  DEVI" (or any other text) an AC690X device,
// "BR25...." a BR25 device, "WL82...." a WL82 device, "koraltg" the maker's disk-mode device.
//
// A frame device (AC690X, BR25, WL82) presents its flash records as "main.dat" (the
// main-setting sector), "apn.dat" (the client-ID sector) and "set.dat" (the settings sector):
// each file is a window onto its sector, so that what frames write there shows in the file and
// what is written into the file lands in the flash. Frames written into "temp.bin" are executed
// as they arrive (sim/disk_frames.h); the channel survives "temp.bin" being reopened and
// truncated between frames. On frame 124 an AC690X device leaves for its download mode.
//
// The maker's disk-mode device holds only the files written to it. After an eject request
// followed by a file "1.txt" holding the mode-switch trigger, its disk goes away and its HID
// device (a SimHidDevice) appears instead.
//
// Other files can be created, written and removed as on any disk; names are matched without
// regard to letter case, as on FAT. The device's own files cannot be removed or renamed.
//
// Faults can be injected: a frame that is not taken, the device vanishing after a number of
// frames, a missing information file, a read-only disk and a wrong exclusive-or in the device.
//
// AC690X and BR25 devices also have the download port of sim/download_port.h, through which the
// stand-in flashing program delivers their program: an AC690X device that left for its download
// mode comes back once the delivery is complete (or, when told, only some looks for it later).
// Once the device has gone, its root shows nothing and every file call on it fails (EIO; names
// are not found), and the removable drives no longer list it; the volume itself stays mounted
// until unmount(), so that nothing written after the device went lands in the folder below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/records.h"
#include "sim/disk_frames.h"
#include "sim/hid_device.h"
#include "sim/served_volume.h"

namespace kr::sim {

// How a refused frame shows to the writer.
enum class FrameRefusal {
  writeError,  // the write fails (EIO)
  shortWrite,  // the write reports fewer bytes than the frame; the frame is not executed
};

// Why the device is no longer there.
enum class DiskDeparture { none, ejected, downloadMode, hidMode, vanished };

// The record that a new device of the chip family that `vendorText` names carries from the
// factory: model code, variant and number as a BR25 or WL82 text names them ("BR25A101": model
// "CBA1", variant 0, number 1), an AC690X device none ("AC69"); its layout kind; no sector
// places (the device fills in its own).
MainSetting factoryRecord(std::string_view vendorText);

class SimDiskDevice final : private VolumeFiles {
 public:
  struct Options {
    // As the disk reports it (at most 8 bytes are reported).
    std::string vendorText = "JL  DEVI";
    std::uint32_t capacity = 8u << 20;
    // Where the device keeps its records: below the disk layout's data start (0x9B000 for
    // AC690X and BR25, 0x488000 by default for WL82).
    std::uint32_t settingsAddress = 0x98000;
    std::uint32_t mainSettingAddress = 0x99000;
    std::uint32_t clientIdAddress = 0x9A000;
    // The initial record; none: a blank device. Its sector fields (addresses and sizes of the
    // main-setting, client-ID and settings sectors), `flashSize` and `magic` take the device's
    // own values where they are 0.
    std::optional<MainSetting> record;
    std::optional<ModemSetting> modem;  // stored with the record
    // Client area 1 of the client-ID sector; none: all 0xFF.
    std::optional<std::string> clientName;
    // The maker's device, once it is in HID mode.
    SimHidDevice::Options hid;
    // A file device instead of a frame device (JieLi chips only): no record files and no frame
    // channel, but these files in its root ("upbuf.dat" among them marks the variant). An
    // AC690X file device leaves for its download mode when "upbuf.dat" receives the
    // download-mode command.
    std::optional<std::map<std::string, std::vector<std::uint8_t>>> files;
  };

  SimDiskDevice();
  // `hidBackend` receives the maker's HID device; without one the device owns a backend of its
  // own (installed for the device's lifetime). A given backend must outlive the device.
  explicit SimDiskDevice(Options options, SimHidBackend* hidBackend = nullptr);
  ~SimDiskDevice() override;
  SimDiskDevice(const SimDiskDevice&) = delete;
  SimDiskDevice& operator=(const SimDiskDevice&) = delete;

  const Options& options() const { return options_; }
  DiskChip chip() const { return chip_; }
  // The vendor identification as the disk reports it: the option's first 8 bytes, unchanged.
  std::string vendorText() const { return options_.vendorText.substr(0, 8); }

  // Serves the device's root at `folder` (made when missing), or at a new folder inside the
  // private temporary folder when none is given; false with the reason when FUSE cannot be used
  // or the record sectors do not lie inside the flash. A device that had gone comes back.
  bool mount(std::string& whyNot);
  bool mount(std::u16string_view folder, std::string& whyNot);
  // Waits for files that are still open on the volume to be closed.
  void unmount();
  bool mounted() const;  // the volume is mounted, even when the device has gone
  bool present() const;  // mounted and not gone
  // The mount folder, without a trailing separator; empty before the first mount.
  std::u16string root() const;
  DiskDeparture departure() const;

  std::vector<std::uint8_t> readFlash(std::uint32_t address, std::size_t length) const;
  bool writeFlash(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // Fills the flash from an image file (a shorter image leaves the rest erased); false when the
  // file cannot be read.
  bool loadImage(const std::u16string& path);
  bool saveImage(const std::u16string& path) const;

  // The frame `framesFromNow` places ahead (0: the next one) is not taken.
  void refuseFrame(FrameRefusal how, std::size_t framesFromNow = 0);
  // The device vanishes once this many more frames have arrived (0: now).
  void vanishAfterFrames(std::size_t frames);
  // The device's own exclusive-or of the next region or WL82 program comes out wrong: its end
  // frame is refused and nothing is committed.
  void spoilNextCheck();
  // The named file of the device ("main.dat", "apn.dat", "set.dat", "temp.bin") is missing.
  void hideFile(std::string_view name);
  // Writes, creations, truncations and removals fail with EROFS.
  void setReadOnly(bool readOnly);
  // An AC690X device takes the download-mode command but stays on the disk.
  void stayOnDownloadCommand();
  // A device away in its download mode comes back only after its delivery and then `looks`
  // more looks for it (see noteLook()), as a real one appears again only a while after
  // it was flashed (0: at once with the delivery).
  void comeBackAfterLooks(std::size_t looks);
  // The system looks for the device at its root (the removable drives ask, a file call reaches
  // it): a device on its way back is one look nearer.
  void noteLook();

  std::vector<SimDiskFrame> frames() const;
  int count(std::uint8_t command) const;  // frames of that command, taken or not
  // The last WL82 program that arrived whole with a matching check.
  std::optional<std::vector<std::uint8_t>> program() const;
  // The files of the last complete delivery through the download port, by name, and how many
  // deliveries came. The delivered program file ("app.bin" on BR25, "sdk.app" on AC690X) is also
  // in the flash from address 0.
  std::map<std::string, std::vector<std::uint8_t>> downloadedFiles() const;
  int downloads() const;
  int ejectRequests() const;
  // The maker's device in HID mode (present once the mode switch happened); null for the
  // other families.
  SimHidDevice* hidDevice() { return hid_.get(); }

  // The eject request, as the removable backend passes it on; false when the device is not
  // there. The maker's device waits for "1.txt"; the others go away like an ejected medium.
  bool requestEject();

 private:
  enum class FileKind { record, channel, plain, port };
  struct PlainFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  struct OpenFile {
    FileKind kind;
    std::uint32_t address;  // of a record file
    std::shared_ptr<PlainFile> plain;
    bool write;
  };
  struct Found {
    FileKind kind;
    std::uint32_t address;
    std::shared_ptr<PlainFile> plain;
  };

  // VolumeFiles: the device's side of the file calls.
  std::vector<VolumeEntry> list() override;
  int stat(std::string_view name, VolumeEntry& entry) override;
  bool readOnly() override;
  int open(std::string_view name, VolumeOpen how, std::uint64_t& handle) override;
  int read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out) override;
  int write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data) override;
  int resize(std::string_view name, std::uint64_t size) override;
  int flush(std::uint64_t handle) override;
  void close(std::uint64_t handle) override;
  int remove(std::string_view name) override;
  int rename(std::string_view from, std::string_view to) override;

  void writeInitialRecords();
  bool recordsInFlash() const;
  std::optional<Found> find(std::string_view name) const;
  void countLook();
  std::optional<std::uint32_t> recordAddress(std::string_view name) const;
  std::shared_ptr<PlainFile> findPlain(std::string_view name) const;
  std::uint64_t sizeOf(const Found& f) const;
  int truncateFile(const Found& f, std::uint64_t size);
  int writeRecord(std::uint32_t address, std::uint64_t offset, std::span<const std::uint8_t> data);
  int writePlain(PlainFile& file, std::uint64_t offset, std::span<const std::uint8_t> data);
  int writeChannel(std::uint64_t offset, std::span<const std::uint8_t> data);
  std::optional<FrameRefusal> runFrame();
  void resetChannel(std::uint64_t size);
  void checkModeSwitch(const OpenFile& file);
  bool portReachable(std::string_view name) const;
  int takeDelivery();
  void depart(DiskDeparture why);
  bool gone() const { return departure_ != DiskDeparture::none; }
  bool fileDevice() const { return options_.files.has_value() && chip_ != DiskChip::maker; }

  Options options_;
  DiskChip chip_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> flash_;
  DiskFrameInterpreter interpreter_;
  std::vector<SimDiskFrame> frames_;
  std::map<std::size_t, FrameRefusal> refusals_;  // by frame number
  std::optional<std::size_t> vanishAt_;
  std::set<std::string> hidden_;
  bool readOnly_ = false;
  bool staysOnDownload_ = false;
  std::size_t returnLooks_ = 0;
  std::size_t looksUntilBack_ = 0;     // counting down once the delivery came
  std::vector<std::uint8_t> channel_;  // what "temp.bin" holds
  std::vector<std::uint8_t> pending_;  // the frame being assembled
  std::uint64_t pendingAt_ = 0;
  std::vector<std::shared_ptr<PlainFile>> plainFiles_;
  std::vector<std::uint8_t> port_;  // what the download port received since it was opened
  std::map<std::string, std::vector<std::uint8_t>> downloaded_;
  int downloads_ = 0;
  std::map<std::uint64_t, OpenFile> open_;
  std::uint64_t nextHandle_ = 1;
  DiskDeparture departure_ = DiskDeparture::none;
  int ejectRequests_ = 0;
  bool ejectPending_ = false;
  std::unique_ptr<SimHidDevice> hid_;
  std::unique_ptr<SimHidBackend> ownHidBackend_;
  SimHidBackend* hidBackend_ = nullptr;
  std::unique_ptr<ServedVolume> volume_;
};

}  // namespace kr::sim
