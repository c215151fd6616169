/*
 * Keeps the state of a simulated disk: a flash held in memory, the files beside it, the frame log
 * and the reason for a departure. The constructor fills the flash and, for the maker's chip,
 * registers an unplugged HID device; mount() then hands the object to a served volume, which calls
 * back through VolumeFiles. Those calls can come from the volume's thread while the owner injects
 * faults or reads results, so the public methods take mutex_ around the shared state. Helpers such
 * as depart() do not lock and rely on their caller holding it.
 */
#include "sim/disk_device.h"

#include <algorithm>
#include <cstdio>

#include "package/program_entry.h"
#include "platform/file.h"
#include "platform/path.h"
#include "sim/disk_names.h"

namespace kr::sim {
namespace {

// The first two families are told by prefix alone, the maker's by its whole text, and whatever is
// left counts as AC690X, an empty text included.
DiskChip chipOf(std::string_view vendor) {
  if (disk_names::startsWith(vendor, "BR25")) return DiskChip::br25;
  if (disk_names::startsWith(vendor, "WL82")) return DiskChip::wl82;
  // The maker's text may come padded with blanks to the field's eight bytes.
  std::string_view trimmed = vendor.substr(0, vendor.find_last_not_of(' ') + 1);
  if (disk_names::same(trimmed, "koraltg")) return DiskChip::maker;
  return DiskChip::ac690x;
}

// The sum is made in 64 bits, so a high 32-bit address cannot wrap back into range: 0xFFFFFFFF + 1
// stays 0x100000000 and is refused.
bool inFlash(std::uint64_t address, std::uint64_t length, std::size_t flashSize) {
  return address + length <= flashSize;
}

void fillIfZero(std::uint32_t& field, std::uint32_t value) {
  if (field == 0) field = value;
}

constexpr std::uint32_t kLayoutKindAc690x = 2;
constexpr std::uint32_t kLayoutKindBr25 = 4;
constexpr std::uint32_t kLayoutKindWl82 = 5;

// A text shorter than eight characters yields NUL here instead of a read past its end.
char vendorChar(std::string_view vendor, std::size_t i) {
  return i < vendor.size() ? vendor[i] : '\0';
}

}  // namespace

MainSetting factoryRecord(std::string_view vendorText) {
  // Value-initialised, so the sector addresses and sizes stay 0, which writeInitialRecords() takes
  // as the sign to fill in the device's own.
  MainSetting r{};
  const DiskChip chip = chipOf(vendorText);
  if (chip == DiskChip::br25 || chip == DiskChip::wl82) {
    // The four characters after the family prefix carry the identity: "WL82B234" gives the code
    // "CBB2", variant 3 and number 4.
    const std::string code = {'C', 'B', vendorChar(vendorText, 4), vendorChar(vendorText, 5)};
    r.modelCode = kr::package::modelCodeWord(code);
    r.modelVariant = static_cast<std::uint32_t>(vendorChar(vendorText, 6) - '0');
    r.modelNumber = static_cast<std::uint32_t>(vendorChar(vendorText, 7) - '0');
    r.layoutKind = chip == DiskChip::br25 ? kLayoutKindBr25 : kLayoutKindWl82;
  } else {
    r.modelCode = kr::package::modelCodeWord("AC69");
    r.layoutKind = kLayoutKindAc690x;
  }
  return r;
}

SimDiskDevice::SimDiskDevice() : SimDiskDevice(Options{}) {}

// Members are initialised in the order the class declares them, and each of these uses earlier
// ones: chip_ needs options_, and interpreter_ needs chip_ and flash_. Keep that order when moving
// fields.
SimDiskDevice::SimDiskDevice(Options options, SimHidBackend* hidBackend)
    : options_(std::move(options)),
      chip_(chipOf(options_.vendorText)),
      flash_(options_.capacity, 0xFF),
      interpreter_(chip_, flash_) {
  // Misplaced record addresses do not fail the construction; the sectors stay erased and mount()
  // gives the reason.
  if (recordsInFlash()) writeInitialRecords();
  if (fileDevice()) {
    for (const auto& [name, bytes] : *options_.files)
      plainFiles_.push_back(std::make_shared<PlainFile>(PlainFile{name, bytes}));
  }
  if (chip_ != DiskChip::maker) return;
  hid_ = std::make_unique<SimHidDevice>(options_.hid);
  hid_->unplug();  // it appears only after the mode switch
  if (hidBackend == nullptr) {
    ownHidBackend_ = std::make_unique<SimHidBackend>();
    hidBackend = ownHidBackend_.get();
  }
  hidBackend_ = hidBackend;
  hidBackend_->add(*hid_);
}

// The volume goes first because it calls into this object. The HID device is then taken off its
// backend while both still exist, as the members are destroyed only after this body.
SimDiskDevice::~SimDiskDevice() {
  unmount();
  if (hidBackend_ != nullptr) hidBackend_->remove(*hid_);
}

bool SimDiskDevice::recordsInFlash() const {
  for (const std::uint32_t address :
       {options_.settingsAddress, options_.mainSettingAddress, options_.clientIdAddress}) {
    if (!inFlash(address, KR_SECTOR_SIZE, flash_.size())) return false;
  }
  return true;
}

// Must run only after recordsInFlash() has held, since the copies below do no range checks of
// their own. The record and the client name are independent: either may be set without the other.
void SimDiskDevice::writeInitialRecords() {
  if (options_.record) {
    MainSetting record = *options_.record;
    fillIfZero(record.mainSettingAddress, options_.mainSettingAddress);
    fillIfZero(record.mainSettingSize, KR_SECTOR_SIZE);
    fillIfZero(record.clientIdAddress, options_.clientIdAddress);
    fillIfZero(record.clientIdSize, KR_SECTOR_SIZE);
    fillIfZero(record.settingsAddress, options_.settingsAddress);
    fillIfZero(record.settingsSize, KR_SECTOR_SIZE);
    fillIfZero(record.flashSize, options_.capacity);
    fillIfZero(record.magic, KR_RECORD_MAGIC);
    std::array<std::uint8_t, KR_AUX_AREA_SIZE> aux;
    aux.fill(0xFF);
    const auto sector = KR_Record_buildMainSector(record, options_.modem ? &*options_.modem : nullptr, aux);
    std::copy(sector.begin(), sector.end(), flash_.begin() + options_.mainSettingAddress);
  }
  if (options_.clientName) {
    const std::string& name = *options_.clientName;
    // A longer name is cut to the client area; after a shorter one the rest keeps its erased 0xFF.
    const std::size_t n = std::min(name.size(), KR_CLIENT_AREA_SIZE);
    std::copy_n(name.begin(), n, flash_.begin() + options_.clientIdAddress);
  }
}

// ---- mounting ----

bool SimDiskDevice::mount(std::string& whyNot) {
  return mount({}, whyNot);
}

// Refuses bad record addresses before touching the current volume. After that the old volume is
// gone even if the new mount fails, and volume_ is set only on success. The initial records are
// not written again, so changes to the flash survive a remount.
bool SimDiskDevice::mount(std::u16string_view folder, std::string& whyNot) {
  if (!recordsInFlash()) {
    whyNot = "the record sectors do not lie inside the flash";
    return false;
  }
  unmount();
  {
    // Mounting again is plugging the device in again.
    std::lock_guard lock(mutex_);
    departure_ = DiskDeparture::none;
    ejectPending_ = false;
    resetChannel(0);
    interpreter_.dropStaging();
    if (hid_) hid_->unplug();
  }
  auto volume = makeServedVolume(static_cast<VolumeFiles&>(*this));
  const std::filesystem::path native =
      folder.empty() ? std::filesystem::path{} : std::filesystem::path(platform::toNativePath(folder));
  // Mounted without holding mutex_, as calls from the new volume may need it.
  if (!volume->mount(native, whyNot)) return false;
  std::lock_guard lock(mutex_);
  volume_ = std::move(volume);
  return true;
}

// Taking the volume out under the lock means a second call finds nothing to do, and mounted()
// turns false at once.
void SimDiskDevice::unmount() {
  std::unique_ptr<ServedVolume> volume;
  {
    std::lock_guard lock(mutex_);
    volume = std::move(volume_);
  }
  // Outside the lock: the volume's thread may need it to finish a call.
  if (volume) volume->unmount();
}

bool SimDiskDevice::mounted() const {
  std::lock_guard lock(mutex_);
  return volume_ && volume_->mounted();
}

bool SimDiskDevice::present() const {
  std::lock_guard lock(mutex_);
  return volume_ && volume_->mounted() && !gone();
}

// Still gives the folder after the device has gone, since only unmounting clears volume_.
std::u16string SimDiskDevice::root() const {
  std::lock_guard lock(mutex_);
  return volume_ ? platform::fromNativePath(volume_->folder().string()) : std::u16string{};
}

DiskDeparture SimDiskDevice::departure() const {
  std::lock_guard lock(mutex_);
  return departure_;
}

// The caller must hold mutex_. The first reason stands until the next mount, and a half-assembled
// frame is dropped. hidMode needs hid_, which only the maker's chip has.
void SimDiskDevice::depart(DiskDeparture why) {
  if (gone()) return;
  departure_ = why;
  pending_.clear();
  if (why == DiskDeparture::hidMode) hid_->plugIn();
}

bool SimDiskDevice::requestEject() {
  std::lock_guard lock(mutex_);
  if (!volume_ || gone()) return false;
  // Refused requests are not counted; repeated ones to a waiting maker's device are.
  ++ejectRequests_;
  if (chip_ == DiskChip::maker) {
    ejectPending_ = true;
  } else {
    depart(DiskDeparture::ejected);
  }
  return true;
}

// ---- flash ----

std::vector<std::uint8_t> SimDiskDevice::readFlash(std::uint32_t address, std::size_t length) const {
  std::lock_guard lock(mutex_);
  // An empty result means either a range outside the flash or a length of 0.
  if (!inFlash(address, length, flash_.size())) return {};
  return {flash_.begin() + address, flash_.begin() + address + static_cast<std::ptrdiff_t>(length)};
}

bool SimDiskDevice::writeFlash(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // All or nothing: a range that crosses the end writes no byte.
  if (!inFlash(address, bytes.size(), flash_.size())) return false;
  std::copy(bytes.begin(), bytes.end(), flash_.begin() + address);
  return true;
}

// The file is opened before the flash is erased, so a missing file changes nothing, while a read
// error leaves the flash partly filled. Bytes beyond the capacity are ignored.
bool SimDiskDevice::loadImage(const std::u16string& path) {
  std::FILE* f = platform::openFile(path, "rb");
  if (f == nullptr) return false;
  std::lock_guard lock(mutex_);
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  const std::size_t got = std::fread(flash_.data(), 1, flash_.size(), f);
  // A short read is fine in itself; ferror tells a small image from a failed read.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  (void)got;
  return ok;
}

bool SimDiskDevice::saveImage(const std::u16string& path) const {
  std::FILE* f = platform::openFile(path, "wb");
  if (f == nullptr) return false;
  std::lock_guard lock(mutex_);
  const bool written = std::fwrite(flash_.data(), 1, flash_.size(), f) == flash_.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because it may write out buffered bytes.
  return std::fclose(f) == 0 && written;
}

// ---- faults and what the device saw ----

void SimDiskDevice::refuseFrame(FrameRefusal how, std::size_t framesFromNow) {
  std::lock_guard lock(mutex_);
  // Keyed by the frame's index in the log: with 3 frames logged and framesFromNow 2, the key is 5.
  // Setting the same frame again replaces the earlier choice.
  refusals_[frames_.size() + framesFromNow] = how;
}

void SimDiskDevice::vanishAfterFrames(std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (frames == 0) return depart(DiskDeparture::vanished);
  // Stored as a total, not a countdown: 2 more frames after 3 logged gives 5.
  vanishAt_ = frames_.size() + frames;
}

void SimDiskDevice::spoilNextCheck() {
  std::lock_guard lock(mutex_);
  interpreter_.spoilNextCheck();
}

void SimDiskDevice::hideFile(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Stored in lower case so that the letter case of the given name does not matter.
  hidden_.insert(disk_names::lowered(name));
}

void SimDiskDevice::setReadOnly(bool readOnly) {
  std::lock_guard lock(mutex_);
  readOnly_ = readOnly;
}

void SimDiskDevice::stayOnDownloadCommand() {
  std::lock_guard lock(mutex_);
  staysOnDownload_ = true;
}

void SimDiskDevice::comeBackAfterLooks(std::size_t looks) {
  std::lock_guard lock(mutex_);
  returnLooks_ = looks;
}

// Returns a copy, so the caller can look through it without the lock while more frames arrive.
std::vector<SimDiskFrame> SimDiskDevice::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

int SimDiskDevice::count(std::uint8_t command) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(frames_.begin(), frames_.end(),
                                        [command](const SimDiskFrame& f) { return f.command == command; }));
}

std::optional<std::vector<std::uint8_t>> SimDiskDevice::program() const {
  std::lock_guard lock(mutex_);
  return interpreter_.program();
}

std::map<std::string, std::vector<std::uint8_t>> SimDiskDevice::downloadedFiles() const {
  std::lock_guard lock(mutex_);
  return downloaded_;
}

int SimDiskDevice::downloads() const {
  std::lock_guard lock(mutex_);
  return downloads_;
}

int SimDiskDevice::ejectRequests() const {
  std::lock_guard lock(mutex_);
  return ejectRequests_;
}

}  // namespace kr::sim
