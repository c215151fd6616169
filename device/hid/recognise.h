// Finding the device among the system's HID interfaces: a path belongs to it when it names the
// device's vendor and product. Discovery only finds; the caller connects what it found.
#pragma once

// The caller's connect operation for a found interface path.
using KR_HidConnectFunction = void (*)(void* user, const char16_t* devicePath);

// Hands the first present interface whose path belongs to the device to `connect`; the count
// (0 or 1) says whether one was found, whether or not the connect then worked.
int KR_Hid_findDevice(KR_HidConnectFunction connect, void* user);
int KR_Hid_matchPath(const char16_t* devicePath);
