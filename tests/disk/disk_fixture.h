// Disk devices for the disk session's tests: the files of a frame or file device written into a
// folder, a Machine connected to such a folder through the disk family, and readers for what the
// session wrote into "temp.bin": frames, and regions made of frames.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/machine.h"
#include "disk/family.h"
#include "disk/link.h"
#include "disk/session.h"
#include "file_tree.h"
#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "own_temp_folder.h"
#include "package/cipher.h"
#include "package/program_entry.h"
#include "scratch_dir.h"

namespace kr::test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline Bytes patternBytes(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 9));
  return b;
}

inline std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline Bytes bytesOfFile(const fs::path& file) {
  const std::string whole = readWhole(file);
  return Bytes(whole.begin(), whole.end());
}

inline Bytes scrambled(Bytes plain) {
  KR_WordChain_resetScrambler();
  KR_WordChain_scramble(plain.data(), plain.size());
  return plain;
}

// The record of a frame device whose sectors lie below its data area.
inline MainSetting frameRecord() {
  MainSetting r{};
  r.magic = KR_RECORD_MAGIC;
  r.modelCode = kr::package::modelCodeWord("CBXY");
  r.layoutKind = 4;
  r.flashSize = 0x800000;
  r.mainSettingAddress = 0x7A000;
  r.mainSettingSize = KR_SECTOR_SIZE;
  r.clientIdAddress = 0x7B000;
  r.clientIdSize = KR_SECTOR_SIZE;
  r.settingsAddress = 0x7C000;
  r.settingsSize = KR_SECTOR_SIZE;
  r.gpsVersion = 1700000000;
  return r;
}

inline ModemSetting modemRecord() {
  ModemSetting m{};
  std::memcpy(m.accessPoint.data(), "cmnet", 5);
  m.magic = KR_RECORD_MAGIC;
  return m;
}

// A settings block whose checksum covers its first 265 data bytes and that carries the magic.
inline Bytes checkedSettings(std::uint32_t word0, std::uint32_t word1, std::uint8_t byte60) {
  Bytes block(KR_SETTINGS_BLOCK_SIZE, 0);
  std::uint8_t* data = block.data() + 4;
  kr::storeLe32(data, word0);
  kr::storeLe32(data + 4, word1);
  data[60] = byte60;
  kr::storeLe32(data + 261, KR_RECORD_MAGIC);
  kr::storeLe32(block.data(), KR_Mem_byteSum(data, 265));
  return block;
}

inline Bytes clientAreas(std::string_view name, std::uint8_t area2Fill) {
  Bytes apn(KR_SECTOR_SIZE, 0xFF);
  std::copy(name.begin(), name.end(), apn.begin());
  std::fill(apn.begin() + KR_CLIENT_AREA_SIZE, apn.begin() + KR_CLIENT_AREAS_SIZE, area2Fill);
  return apn;
}

inline Bytes mainSector(const MainSetting& record, const ModemSetting* modem, std::uint8_t auxFill = 0xA5) {
  std::array<std::uint8_t, KR_AUX_AREA_SIZE> aux{};
  aux.fill(auxFill);
  const auto sector = KR_Record_buildMainSector(record, modem, aux);
  return Bytes(sector.begin(), sector.end());
}

// A frame device's root: "main.dat" with `record` (and a modem record), "apn.dat" with the
// client areas, "set.dat".
inline void writeFrameDevice(const fs::path& root, const MainSetting& record,
                             std::string_view clientName = "",
                             const Bytes& settings = checkedSettings(1, 2, 0)) {
  const ModemSetting modem = modemRecord();
  writeTree(root / "main.dat", text(mainSector(record, &modem)));
  writeTree(root / "apn.dat", text(clientAreas(clientName, 0x3C)));
  writeTree(root / "set.dat", text(settings));
}

// A data file of a file device: its version word first.
inline Bytes dataFile(std::uint32_t word0, std::uint32_t word1, std::size_t size) {
  Bytes b = patternBytes(size, static_cast<std::uint8_t>(word0));
  kr::storeLe32(b.data(), word0);
  kr::storeLe32(b.data() + 4, word1);
  return b;
}

// A file device's root: "upbuf.dat", "set.dat" and the four data files.
inline void writeFileDevice(const fs::path& root,
                            const Bytes& settings = checkedSettings(0x31424344, 77, 1)) {
  writeTree(root / "upbuf.dat", std::string(5, '\xFF'));
  writeTree(root / "set.dat", text(settings));
  writeTree(root / "oled.dat", text(dataFile(1001, 0, 600)));
  writeTree(root / "voice.dat", text(dataFile(1002, 0, 700)));
  writeTree(root / "radar.dat", text(dataFile(1003, 0, 800)));
  writeTree(root / "data.dat", text(dataFile(1, 1004, 900)));
}

// A Machine with the disk family, as the front object has it.
class DiskMachine {
 public:
  DiskMachine() : machine_(KR_Machine_new()) { KR_Machine_addFamily(machine_, KR_MachineDisk_family()); }
  ~DiskMachine() { KR_Machine_free(machine_); }
  DiskMachine(const DiskMachine&) = delete;
  DiskMachine& operator=(const DiskMachine&) = delete;

  bool connect(const fs::path& root, std::u16string_view vendor = u"BR25XY37") {
    const std::u16string wideRoot = root.u16string();
    const std::u16string wideVendor(vendor);
    return KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, wideRoot.c_str(),
                              wideVendor.c_str()) != 0;
  }
  Machine* machine() const { return machine_; }
  MachineDisk* session() const { return static_cast<MachineDisk*>(machine_->session); }
  // Progress counted from here on, with a total that no test reaches.
  void countProgress() { KR_Progress_start(&machine_->progress, 0xFFFFFFF0u); }
  std::uint32_t progressPosition() const { return machine_->progress.position; }

 private:
  Machine* machine_;
};

// One frame read back from "temp.bin".
struct ReadFrame {
  std::uint8_t command;
  DiskFrame bytes;
};

inline std::vector<ReadFrame> framesOf(const Bytes& file) {
  EXPECT_EQ(file.size() % KR_DISK_FRAME_SIZE, 0u) << "temp.bin holds whole frames";
  std::vector<ReadFrame> frames;
  for (std::size_t at = 0; at + KR_DISK_FRAME_SIZE <= file.size(); at += KR_DISK_FRAME_SIZE) {
    ReadFrame f{file[at], {}};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), KR_DISK_FRAME_SIZE, f.bytes.begin());
    frames.push_back(f);
  }
  return frames;
}

inline std::uint32_t be32(const DiskFrame& frame, std::size_t at) {
  return std::uint32_t{frame[at]} << 24 | std::uint32_t{frame[at + 1]} << 16 |
         std::uint32_t{frame[at + 2]} << 8 | frame[at + 3];
}

// One region as the device reads it from consecutive frames.
struct ReadRegion {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  Bytes data;
  bool wellFormed = false;  // every frame's check byte and the region's exclusive-or were right
};

// Regions from frames 125, 126..., 127; `next` moves past the frames used. Nothing when the
// frames at `next` do not start a region.
inline std::optional<ReadRegion> regionAt(const std::vector<ReadFrame>& frames, std::size_t& next) {
  if (next >= frames.size() || frames[next].command != DISK_CMD_REGION_START) return std::nullopt;
  ReadRegion region;
  bool good = KR_DiskFrame_check(frames[next].bytes, 8) == 1;
  region.address = be32(frames[next].bytes, 1);
  region.length = be32(frames[next].bytes, 5);
  ++next;
  std::uint8_t runningXor = 0;
  while (region.data.size() < region.length && next < frames.size() &&
         frames[next].command == DISK_CMD_REGION_DATA) {
    const std::size_t piece =
        std::min<std::size_t>(KR_DISK_FRAME_DATA_MAX, region.length - region.data.size());
    good = good && KR_DiskFrame_check(frames[next].bytes, piece) == 1;
    for (std::size_t i = 0; i < piece; ++i) {
      region.data.push_back(frames[next].bytes[1 + i]);
      runningXor ^= frames[next].bytes[1 + i];
    }
    ++next;
  }
  if (next >= frames.size() || frames[next].command != DISK_CMD_REGION_END) return std::nullopt;
  good = good && KR_DiskFrame_check(frames[next].bytes, 1) == 1 && frames[next].bytes[1] == runningXor;
  ++next;
  region.wellFormed = good && region.data.size() == region.length;
  return region;
}

inline std::vector<ReadRegion> regionsOf(const std::vector<ReadFrame>& frames) {
  std::vector<ReadRegion> regions;
  std::size_t next = 0;
  while (auto region = regionAt(frames, next)) regions.push_back(*region);
  return regions;
}

// Everything the session writes into "temp.bin", in order, however often it reopens it: the
// root's "temp.bin" is a named pipe that a reader thread drains. The reader holds the pipe open
// for writing too, so that it never sees an end between two of the session's opens and the
// session never writes into a pipe nobody reads.
class FrameRecorder {
 public:
  explicit FrameRecorder(const fs::path& root) : pipe_(root / "temp.bin") {
    ready_ = ::mkfifo(pipe_.c_str(), 0600) == 0 && ::pipe(wake_) == 0;
    if (ready_) fd_ = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK);
    ready_ = ready_ && fd_ >= 0;
    if (ready_) reader_ = std::thread([this] { drain(); });
  }
  ~FrameRecorder() {
    stop();
    for (int fd : {fd_, wake_[0], wake_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;

  bool ready() const { return ready_; }
  // Ends the recording and gives every byte written.
  Bytes stop() {
    if (reader_.joinable()) {
      const char stopNow = 1;
      if (::write(wake_[1], &stopNow, 1) == 1) reader_.join();
    }
    std::lock_guard guard(lock_);
    return bytes_;
  }

 private:
  // Takes what the pipe holds now; false once it is empty.
  bool readSome() {
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) return false;
    std::lock_guard guard(lock_);
    bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + n);
    return true;
  }

  void drain() {
    for (;;) {
      pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) continue;
      if ((watched[0].revents & POLLIN) != 0) readSome();
      if ((watched[1].revents & POLLIN) != 0) {
        while (readSome()) {
        }
        return;
      }
    }
  }

  fs::path pipe_;
  bool ready_ = false;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::mutex lock_;
  Bytes bytes_;
};

}  // namespace kr::test
