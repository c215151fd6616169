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
  KR_INI_BAD_VALUE = -50,  // a hexadecimal number past 32 bits
};

// Section and key names match without regard to ASCII case; lines starting with ";" are
// comments. A value "0x..." is the number its hex digits spell, however many there are (0x161,
// 0x0161 and 0x00000161 are all 353); one past 32 bits is refused, one of 32 bits comes back as
// the int32 of the same bits. Any other value is read as a decimal number. *value is set to 0
// first.
int KR_Ini_readPartSize(const char16_t* path, std::int32_t* value);
