// HID interfaces of the Windows backend: the entries of the system's enumeration on made-up
// values (wine has no HID devices), and paths the system cannot open.
#include "platform/hid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/windows/hid_interfaces.h"

namespace {

constexpr char16_t kPath[] =
    u"\\\\?\\hid#vid_0416&pid_b500#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(WindowsHidInterfaces, TheAttributesIdsOrElseTheOnesThePathNames) {
  const struct {
    const char16_t* path;
    std::uint16_t vendor, product;  // from the device's attributes
    std::uint16_t wantVendor, wantProduct;
  } cases[] = {
      {kPath, 0x0416, 0xB500, 0x0416, 0xB500},
      // The attributes are the device's word where they were read, even against the path.
      {kPath, 0x046D, 0xC52B, 0x046D, 0xC52B},
      {kPath, 0, 0, 0x0416, 0xB500},
      {u"\\\\?\\HID#VID_046D&PID_C52B&MI_01#8&2", 0, 0, 0x046D, 0xC52B},
      {u"\\\\?\\hid#acpi0c50#1", 0, 0, 0, 0},
      {u"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kr::platform::utf16ToUtf8(c.path));
    const kr::platform::HidInterface found =
        kr::platform::windows::hidInterfaceOf(c.path, c.vendor, c.product);
    EXPECT_EQ(found.path, c.path);
    EXPECT_EQ(found.vendorId, c.wantVendor);
    EXPECT_EQ(found.productId, c.wantProduct);
  }
}

TEST(WindowsHidBackend, PathsOfNoPresentDeviceDoNotOpen) {
  kr::platform::HidBackend& system = kr::platform::hidBackend();
  EXPECT_EQ(system.open(u""), nullptr);
  EXPECT_EQ(system.open(kPath), nullptr);
  for (const kr::platform::HidInterface& listed : system.listInterfaces()) {
    EXPECT_FALSE(listed.path.empty());
  }
}

}  // namespace
