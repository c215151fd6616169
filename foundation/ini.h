// The one key that the system reads from a sectioned configuration file: "Size" in the
// section "Part_0" of the AIT download program's "DiskInfo.ini".
#pragma once

#include <cstdint>

// Result codes of KR_Ini_readPartSize.
enum {
  KR_INI_OK = 0,
  KR_INI_BAD_ARGUMENT = -1,
  KR_INI_CANNOT_OPEN = -10,
  KR_INI_NO_SECTION = -20,
  KR_INI_NO_KEY = -30,
  KR_INI_EMPTY_VALUE = -40,
};

// Section and key names match without regard to ASCII case; lines starting with ";" are
// comments. A value "0x..." is read as a big-endian number of up to 4 bytes made from its hex
// digits (0x8000 is 32768; an odd last digit pairs with 0: 0x123 is 0x1230), any other value as
// a decimal number. *value is set to 0 first.
int KR_Ini_readPartSize(const char16_t* path, std::int32_t* value);
