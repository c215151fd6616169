// The device's side of the file calls on its volume: the record files as windows onto their
// flash sectors, the frame channel "temp.bin", and plain files.
#include <algorithm>
#include <array>
#include <cerrno>

#include "kr_settings.h"
#include "sim/disk_device.h"
#include "sim/disk_names.h"
#include "sim/download_port.h"

namespace kr::sim {
namespace {

// A short count tells the writer how far the device got; a count of 0 would make it retry
// forever, so nothing taken is an error instead.
int bytesOrError(std::size_t done, int error) {
  // `error` is a positive errno value: 200 bytes done with EIO gives 200, while 0 bytes done gives
  // -EIO.
  return done > 0 ? static_cast<int>(done) : -error;
}

// A read at or past the end returns 0, which callers see as end of file, and one that crosses the
// end is cut. With 100 bytes, an offset of 90 and room for 64, the result is 10.
int copyOut(std::span<const std::uint8_t> from, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= from.size()) return 0;
  // The test above keeps this subtraction from wrapping below zero.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), from.size() - offset));
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  return static_cast<int>(n);
}

// Grows the target only when the data reaches past its end and never shrinks it; a gap is filled
// with zeros. Four bytes written at 12 into a 10-byte vector make it 16 long, with bytes 10 and 11
// zero. Callers must bound offset plus size first, as the port, channel and plain-file writes do
// against the flash size.
void copyIn(std::vector<std::uint8_t>& to, std::uint64_t offset, std::span<const std::uint8_t> data) {
  const std::size_t at = static_cast<std::size_t>(offset);
  if (to.size() < at + data.size()) to.resize(at + data.size());
  std::copy(data.begin(), data.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// ---- names ----

std::optional<std::uint32_t> SimDiskDevice::recordAddress(std::string_view name) const {
  // On these devices the record names have no window onto the flash, so find() can only resolve
  // them to plain files.
  if (chip_ == DiskChip::maker || fileDevice()) return std::nullopt;
  if (disk_names::same(name, disk_names::kMainSetting)) return options_.mainSettingAddress;
  if (disk_names::same(name, disk_names::kClientId)) return options_.clientIdAddress;
  if (disk_names::same(name, disk_names::kSettings)) return options_.settingsAddress;
  return std::nullopt;
}

std::shared_ptr<SimDiskDevice::PlainFile> SimDiskDevice::findPlain(std::string_view name) const {
  for (const auto& file : plainFiles_) {
    if (disk_names::same(file->name, name)) return file;
  }
  return nullptr;
}

// The port answers while the device is present or away in download mode, but not after any other
// departure. stat() and open() use this to let the port's name past their gone() check.
bool SimDiskDevice::portReachable(std::string_view name) const {
  if (chip_ != DiskChip::ac690x && chip_ != DiskChip::br25) return false;
  if (!disk_names::same(name, download_port::kFileName)) return false;
  return departure_ == DiskDeparture::none || departure_ == DiskDeparture::downloadMode;
}

// The order decides which file a name means: the port first, then the flash windows and the
// channel, and plain files last. A name in hidden_ skips the windows and the channel, so a plain
// file may take it over. The lookup uses the lower-case name, so hidden_ must hold lower-case
// names.
std::optional<SimDiskDevice::Found> SimDiskDevice::find(std::string_view name) const {
  if (portReachable(name)) return Found{FileKind::port, 0, nullptr};
  if (hidden_.count(disk_names::lowered(name)) == 0) {
    if (const auto address = recordAddress(name)) return Found{FileKind::record, *address, nullptr};
    if (chip_ != DiskChip::maker && !fileDevice() && disk_names::same(name, disk_names::kChannel)) {
      return Found{FileKind::channel, 0, nullptr};
    }
  }
  if (auto plain = findPlain(name)) return Found{FileKind::plain, 0, std::move(plain)};
  return std::nullopt;
}

std::uint64_t SimDiskDevice::sizeOf(const Found& f) const {
  switch (f.kind) {
    case FileKind::record:
      return KR_SECTOR_SIZE;
    case FileKind::channel:
      return channel_.size();
    case FileKind::plain:
      return f.plain->bytes.size();
    case FileKind::port:
      // The port shows size 0 however much has been written into port_, and read() likewise
      // returns nothing from it.
      return 0;
  }
  return 0;
}

// ---- the file calls ----

void SimDiskDevice::noteLook() {
  std::lock_guard lock(mutex_);
  countLook();
}

// Expects mutex_ to be held already, as noteLook(), list() and stat() do.
void SimDiskDevice::countLook() {
  // A count of 0 means that no return is under way, and testing it first keeps it from being
  // decremented. From 3, two looks pass without effect and the third ends the download mode; any
  // other departure is left as it is.
  if (looksUntilBack_ == 0 || --looksUntilBack_ != 0) return;
  if (departure_ == DiskDeparture::downloadMode) departure_ = DiskDeparture::none;
}

std::vector<VolumeEntry> SimDiskDevice::list() {
  std::lock_guard lock(mutex_);
  // Counted before gone() is tested, so the look that completes the countdown already sees the
  // files.
  countLook();
  std::vector<VolumeEntry> entries;
  if (gone()) return entries;
  for (const std::string_view name :
       {disk_names::kMainSetting, disk_names::kClientId, disk_names::kSettings, disk_names::kChannel}) {
    const auto f = find(name);
    // Plain files are skipped here because the loop below lists them all; one that bears a hidden
    // window's name would otherwise appear twice.
    if (f && f->kind != FileKind::plain) entries.push_back({std::string(name), sizeOf(*f)});
  }
  for (const auto& file : plainFiles_) entries.push_back({file->name, file->bytes.size()});
  return entries;
}

int SimDiskDevice::stat(std::string_view name, VolumeEntry& entry) {
  std::lock_guard lock(mutex_);
  // Looking for the port does not count, so a writer polling for it cannot bring the device back
  // early.
  if (!disk_names::same(name, download_port::kFileName)) countLook();
  if (gone() && !portReachable(name)) return -ENOENT;
  const auto f = find(name);
  if (!f) return -ENOENT;
  // The entry carries the name as the caller spelled it, which may differ in letter case from the
  // stored one.
  entry = {std::string(name), sizeOf(*f)};
  return 0;
}

bool SimDiskDevice::readOnly() {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

int SimDiskDevice::open(std::string_view name, VolumeOpen how, std::uint64_t& handle) {
  std::lock_guard lock(mutex_);
  if (gone() && !portReachable(name)) return -EIO;
  if (readOnly_ && (how.write || how.truncate || how.create)) return -EROFS;
  auto f = find(name);
  // Port, record and channel names count as existing files too, so an exclusive open of them fails
  // while they are reachable.
  if (f && how.exclusive) return -EEXIST;
  if (!f) {
    if (!how.create) return -ENOENT;
    plainFiles_.push_back(std::make_shared<PlainFile>(PlainFile{std::string(name), {}}));
    f = Found{FileKind::plain, 0, plainFiles_.back()};
  }
  if (how.truncate) {
    // Truncation comes before the handle is issued, so a failure leaves no entry in open_. On the
    // channel it also discards a half-received frame.
    if (const int r = truncateFile(*f, 0); r != 0) return r;
  }
  handle = nextHandle_++;
  // The handle keeps what the name resolved to at open time. Its shared pointer keeps a plain
  // file's bytes alive after remove() or a replacing rename(), so reads and writes through the
  // handle still work.
  open_[handle] = OpenFile{f->kind, f->address, f->plain, how.write};
  return 0;
}

int SimDiskDevice::read(std::uint64_t handle, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (gone()) return -EIO;
  const auto it = open_.find(handle);
  if (it == open_.end()) return -EBADF;
  const OpenFile& file = it->second;
  switch (file.kind) {
    case FileKind::record:
      // Reads come straight from the flash array, so changes made by frames or other handles show
      // at once.
      return copyOut(std::span(flash_).subspan(file.address, KR_SECTOR_SIZE), offset, out);
    case FileKind::channel:
      return copyOut(channel_, offset, out);
    case FileKind::plain:
      return copyOut(file.plain->bytes, offset, out);
    case FileKind::port:
      return 0;
  }
  return -EIO;
}

int SimDiskDevice::write(std::uint64_t handle, std::uint64_t offset, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(handle);
  if (it == open_.end() || !it->second.write) return -EBADF;
  OpenFile& file = it->second;
  // The port is the chip's own interface: it takes deliveries while the disk is away.
  if (gone() && file.kind != FileKind::port) return -EIO;
  if (readOnly_ && file.kind != FileKind::port) return -EROFS;
  switch (file.kind) {
    case FileKind::port:
      if (offset + data.size() > flash_.size()) return -ENOSPC;
      // Deliveries only collect here; nothing is decoded until the handle is flushed.
      copyIn(port_, offset, data);
      return static_cast<int>(data.size());
    case FileKind::record:
      return writeRecord(file.address, offset, data);
    case FileKind::channel:
      return writeChannel(offset, data);
    case FileKind::plain:
      return writePlain(*file.plain, offset, data);
  }
  return -EIO;
}

int SimDiskDevice::resize(std::string_view name, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  if (gone()) return -EIO;
  if (readOnly_) return -EROFS;
  const auto f = find(name);
  if (!f) return -ENOENT;
  return truncateFile(*f, size);
}

int SimDiskDevice::flush(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  // Nothing waits in the device: every write reached it as it was made.
  const auto it = open_.find(handle);
  if (it == open_.end()) return 0;
  // The port record must be complete by this flush, since takeDelivery() decodes all of port_ and
  // its error becomes the result of the flush.
  if (it->second.kind == FileKind::port) return it->second.write ? takeDelivery() : 0;
  // The trigger contents are judged at flush and not per write, so a file written in several
  // pieces is compared as a whole.
  checkModeSwitch(it->second);
  return 0;
}

void SimDiskDevice::close(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  open_.erase(handle);
}

int SimDiskDevice::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (gone()) return -EIO;
  if (readOnly_) return -EROFS;
  const auto f = find(name);
  if (!f) return -ENOENT;
  if (f->kind != FileKind::plain) return -EACCES;
  // Matches by pointer, not by name, and drops only the list's reference; open handles keep
  // theirs.
  std::erase(plainFiles_, f->plain);
  return 0;
}

int SimDiskDevice::rename(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  if (gone()) return -EIO;
  if (readOnly_) return -EROFS;
  const auto source = find(from);
  if (!source) return -ENOENT;
  const auto target = find(to);
  if (source->kind != FileKind::plain || (target && target->kind != FileKind::plain)) return -EACCES;
  // When only the letter case changes, such as "a.txt" to "A.TXT", both names find the same file,
  // and erasing the target would lose it.
  if (target && target->plain != source->plain) std::erase(plainFiles_, target->plain);
  source->plain->name = std::string(to);
  return 0;
}

// ---- what the files do ----

int SimDiskDevice::truncateFile(const Found& f, std::uint64_t size) {
  switch (f.kind) {
    case FileKind::record:
      // The sector keeps its size and contents; only writes change it.
      return size <= KR_SECTOR_SIZE ? 0 : -EFBIG;
    case FileKind::channel:
      if (size > flash_.size()) return -ENOSPC;
      resetChannel(size);
      return 0;
    case FileKind::plain:
      if (size > flash_.size()) return -ENOSPC;
      f.plain->bytes.resize(static_cast<std::size_t>(size));
      return 0;
    case FileKind::port:
      // An oversized request is clamped to the flash size here, where the channel and plain files
      // refuse it.
      port_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, flash_.size())));
      return 0;
  }
  return -EIO;
}

int SimDiskDevice::writeRecord(std::uint32_t address, std::uint64_t offset,
                               std::span<const std::uint8_t> data) {
  // A write that crosses the sector's end is cut, so it cannot spill into the neighbouring flash.
  // With 100 bytes left, 512 bytes of data return 100, and the next write, at the sector's end,
  // gets -ENOSPC.
  if (offset >= KR_SECTOR_SIZE) return -ENOSPC;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), KR_SECTOR_SIZE - offset));
  std::copy_n(data.begin(), n, flash_.begin() + address + static_cast<std::ptrdiff_t>(offset));
  return bytesOrError(n, ENOSPC);
}

int SimDiskDevice::writePlain(PlainFile& file, std::uint64_t offset, std::span<const std::uint8_t> data) {
  // No file on the disk is larger than the disk.
  if (offset + data.size() > flash_.size()) return -ENOSPC;
  copyIn(file.bytes, offset, data);
  return static_cast<int>(data.size());
}

// Drops the partial frame along with the resize, so the next write has to begin at a frame
// boundary. The frame log and its numbering carry on.
void SimDiskDevice::resetChannel(std::uint64_t size) {
  channel_.resize(static_cast<std::size_t>(size));
  pending_.clear();
}

// Frames are cut by file offset, not by how the writer splits its calls. With 256 bytes pending,
// 1024 bytes at offset 256 complete one frame, run a second whole one and leave 256 bytes pending
// for a third.
int SimDiskDevice::writeChannel(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (offset + data.size() > flash_.size()) return -ENOSPC;
  std::size_t done = 0;
  // A frame may send the device away, and the data after it is then not taken; the short count
  // tells the writer so.
  while (done < data.size() && !gone()) {
    const std::uint64_t at = offset + done;
    const std::size_t inFrame = static_cast<std::size_t>(at % kDiskFrameSize);
    if (inFrame == 0) {
      // Writing at a boundary starts the frame over, whatever was left unfinished before.
      pending_.clear();
      pendingAt_ = at;
    } else if (pending_.empty() || pendingAt_ + pending_.size() != at) {
      // The middle of a frame whose start the device never saw.
      return bytesOrError(done, EIO);
    }
    const std::size_t take = std::min(kDiskFrameSize - inFrame, data.size() - done);
    const auto piece = data.subspan(done, take);
    pending_.insert(pending_.end(), piece.begin(), piece.end());
    if (pending_.size() == kDiskFrameSize) {
      if (const auto refusal = runFrame()) {
        // For 1024 bytes whose second frame is refused, a writeError returns 512 and a shortWrite
        // 1023. If the first frame gets a writeError, nothing was done and the result is -EIO.
        return bytesOrError(*refusal == FrameRefusal::shortWrite ? done + take - 1 : done, EIO);
      }
    }
    // Reached only when the frame was accepted or is still incomplete, so the piece that completes
    // a refused frame is not stored in channel_.
    copyIn(channel_, at, piece);
    done += take;
  }
  return bytesOrError(done, EIO);
}

// Needs exactly kDiskFrameSize bytes in pending_, which is the caller's condition for calling it.
// They are cleared before the frame runs, so a refused frame has to be sent again from its start.
std::optional<FrameRefusal> SimDiskDevice::runFrame() {
  std::array<std::uint8_t, kDiskFrameSize> frame;
  std::copy(pending_.begin(), pending_.end(), frame.begin());
  pending_.clear();
  std::optional<FrameRefusal> refusal;
  // Refusals are keyed by frame number, counted from 0 over every frame logged. An injected one
  // bypasses the interpreter and is used up, and a repeated frame gets the next number.
  if (const auto injected = refusals_.find(frames_.size()); injected != refusals_.end()) {
    refusal = injected->second;
    refusals_.erase(injected);
    frames_.push_back({frame[0], interpreter_.dataLengthOf(frame[0]), false});
  } else {
    const auto outcome = interpreter_.execute(frame);
    frames_.push_back(outcome.frame);
    if (!outcome.frame.taken) refusal = FrameRefusal::writeError;
    if (outcome.leaves && !staysOnDownload_) depart(DiskDeparture::downloadMode);
  }
  // Refused frames count towards this limit too. It is reset so that a device that returns does
  // not vanish again on its next frame.
  if (vanishAt_ && frames_.size() >= *vanishAt_) {
    vanishAt_.reset();
    depart(DiskDeparture::vanished);
  }
  return refusal;
}

// A delivery through the download port: the program file goes into the flash below the record
// sectors; a device away in its download mode comes back with it.
int SimDiskDevice::takeDelivery() {
  const auto files = download_port::decode(port_);
  if (!files) return -EIO;
  const std::string_view programName = chip_ == DiskChip::br25 ? "app.bin" : "sdk.app";
  // The lowest record sector bounds the program. With sectors at 0x7D000, 0x7E000 and 0x7F000, at
  // most 0x7D000 bytes fit.
  const std::uint32_t room =
      std::min({options_.settingsAddress, options_.mainSettingAddress, options_.clientIdAddress});
  std::map<std::string, std::vector<std::uint8_t>> delivered;
  // Names that differ only in letter case fall together, and the later file wins.
  for (const auto& [name, bytes] : *files) delivered[disk_names::lowered(name)] = bytes;
  const auto program = delivered.find(std::string(programName));
  if (program == delivered.end()) return -EIO;
  if (program->second.size() > room) return -ENOSPC;
  // All checks are done by now, so a failed delivery leaves the flash and the last download
  // untouched. Flash past the program's end keeps its old contents.
  std::copy(program->second.begin(), program->second.end(), flash_.begin());
  downloaded_ = std::move(delivered);
  ++downloads_;
  port_.clear();
  if (departure_ == DiskDeparture::downloadMode) {
    if (returnLooks_ == 0) departure_ = DiskDeparture::none;
    // With returnLooks_ at 2, the second counted look ends the departure in countLook(); at 0 the
    // device is back already.
    looksUntilBack_ = returnLooks_;
  }
  return 0;
}

void SimDiskDevice::checkModeSwitch(const OpenFile& file) {
  if (fileDevice() && chip_ == DiskChip::ac690x && file.write && file.kind == FileKind::plain &&
      disk_names::same(file.plain->name, "upbuf.dat") && !staysOnDownload_) {
    const auto& command = settings::kAc690xDownloadCmd;
    // Both ranges are bounded, so the lengths must match too: a partial command or one with extra
    // bytes does not trigger the departure.
    if (std::equal(file.plain->bytes.begin(), file.plain->bytes.end(), command.begin(), command.end()))
      depart(DiskDeparture::downloadMode);
    return;
  }
  // A maker device reacts only while an eject is pending, and only to a handle opened for writing.
  if (chip_ != DiskChip::maker || !ejectPending_ || !file.write || file.kind != FileKind::plain) return;
  if (!disk_names::same(file.plain->name, disk_names::kModeSwitch)) return;
  const std::string_view trigger = settings::kModeSwitchTrigger;
  if (std::equal(file.plain->bytes.begin(), file.plain->bytes.end(), trigger.begin(), trigger.end())) {
    depart(DiskDeparture::hidMode);
  }
}

}  // namespace kr::sim
