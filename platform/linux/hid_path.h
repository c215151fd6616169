// Linux HID interface paths: the hidraw node followed by "#vid_xxxx&pid_xxxx", so that the
// path says which device it belongs to even after the node is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::platform::linux_hid {

std::string interfacePath(std::string_view node, std::uint16_t vendor, std::uint16_t product);
// The node part of an interface path; a bare node path is returned as it is.
std::string nodeOf(std::string_view path);
// Reads vendor and product from a sysfs path of a hidraw node, whose HID parent is named
// "BBBB:VVVV:PPPP.NNNN". False when the path has no such component.
bool idsFromSysfsPath(std::string_view sysPath, std::uint16_t& vendor, std::uint16_t& product);

}  // namespace kr::platform::linux_hid
