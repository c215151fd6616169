#include "device/hid/recognise.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/hid/transport.h"
#include "platform/hid.h"

int KR_Hid_findDevice(KR_HidConnectFunction connect, void* user) {
  for (const std::u16string& path : kr::platform::hidBackend().listInterfaces()) {
    if (KR_Hid_matchPath(path.c_str())) {
      if (connect != nullptr) connect(user, path.c_str());
      return 1;
    }
  }
  return 0;
}

int KR_Hid_matchPath(const char16_t* devicePath) {
  if (devicePath == nullptr) return 0;
  std::u16string lowered(devicePath);
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", KR_HID_VENDOR_ID, KR_HID_PRODUCT_ID);
  const std::u16string wanted(pattern, pattern + std::strlen(pattern));
  return lowered.find(wanted) != std::u16string::npos ? 1 : 0;
}
