// A disk device whose information files hold whatever the input says: opening it must end with
// a result, never a crash, and the records it reads stay inside the Machine's buffers.
//
// The first input byte picks the chip family (its vendor text) and the variant (bit 7: a file
// device, whose "upbuf.dat" marks it); then come the files in a fixed order ("main.dat",
// "apn.dat", "set.dat", "oled.dat", "voice.dat", "radar.dat", "data.dat"), each a 16-bit
// little-endian length (0xFFFF: the file is missing) and that many bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/machine.h"
#include "disk/family.h"
#include "disk/session.h"
#include "scratch_root.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"main.dat",  "apn.dat",   "set.dat", "oled.dat",
                                  "voice.dat", "radar.dat", "data.dat"};
constexpr const char16_t* kVendors[] = {u"JL  DEVI", u"BR25A101", u"WL82xy37", u"qarn", u"br25"};
constexpr std::uint16_t kMissing = 0xFFFF;

const fs::path& root() {
  static const kr::fuzz::ScratchRoot folder("veltrix-fuzz-disk-");
  return folder.path();
}

int acceptAll(void*, const std::uint8_t*) {
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path& folder = root();
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  const std::uint8_t selector = data[0];
  std::size_t at = 1;
  for (const char* name : kFiles) {
    if (at + 2 > size) break;
    const std::uint16_t length = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
    if (length == kMissing) continue;
    const std::size_t taken = length < size - at ? length : size - at;
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(taken));
    at += taken;
  }
  if ((selector & 0x80) != 0) std::ofstream(folder / "upbuf.dat", std::ios::binary) << "\xFF\xFF\xFF\xFF\xFF";

  Machine* machine = KR_Machine_new();
  KR_Machine_addFamily(machine, KR_MachineDisk_family());
  KR_Machine_setAccept(machine, acceptAll, nullptr);
  const std::u16string rootText = folder.u16string() + u"/";
  KR_Machine_connect(machine, KR_MACHINE_KIND_DISK, nullptr, rootText.c_str(),
                     kVendors[(selector & 0x7F) % 5]);
  KR_Machine_free(machine);
  return 0;
}
