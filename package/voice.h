// VoiceTable: voice prompts identified by 16-bit ids, as packages carry them (voiceTable,
// voiceTableAlt and the named voices). Before a table goes to a device, the prompts that the
// device's program entry does not allow are removed.
//
// Byte layout, little-endian: date (4), sample format (4), a further word (4), prompt count N
// (4), N entries of id (2), size (4), offset from the table start (4), then the prompt data.
// Tables written here keep the entries and the data in ascending id order, back to back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/list.h"
#include "package/package.h"
#include "package/program_entry.h"
#include "package/region.h"

struct DataStream;

inline constexpr std::uint32_t kVoiceHeaderSize = 16;
inline constexpr std::uint32_t kVoiceEntrySize = 10;

struct VoicePrompt {
  std::uint16_t id;
  std::uint32_t size;
  std::uint32_t offset;
  std::uint8_t* data;  // owned; null when size is 0
};

struct VoiceTable {
  std::uint32_t date;   // seconds since 1970-01-01
  std::int32_t format;  // sample format code, carried unchanged; -1 when empty
  std::uint32_t word8;  // the header word at 8, carried unchanged
  ObjectList* prompts;  // VoicePrompt pointers, grow step 16
};

VoiceTable* KR_Voice_newTable();
// Frees every prompt; date 0, format -1.
void KR_Voice_clearTable(VoiceTable* table);
void KR_Voice_freeTable(VoiceTable* table);

// 0 on success; -1 without a stream, -2 when a prompt record cannot be allocated, -3 when it
// cannot be appended, -4 when a prompt's data cannot be allocated, -5 when the stream ends
// inside the 16-byte header. The table is cleared on failure. Entries and data that reach past
// the end of the stream are read only as far as its bytes go.
int KR_Voice_readTable(VoiceTable* table, DataStream* stream);
// 0 on success, -1 when the requested format does not fit the table's (format -1: the table's
// own), -2 without a table or stream or when the stream takes fewer bytes than written. A date
// of 0 means the table's date, and when that is 0 too, the current local time.
int KR_Voice_writeTable(DataStream* stream, std::uint32_t date, std::int32_t format, VoiceTable* table);

// A new block (KR_Mem_free it) with the table minus the prompts that the entry does not allow,
// its size in *size; null for an empty or unreadable block.
std::uint8_t* KR_Voice_filterTable(const std::uint8_t* data, std::uint32_t size, const ProgramEntry* entry,
                                   std::uint32_t* filteredSize);

// voiceTableAlt (alternate set) or voiceTable, unchanged when every mask of the entry is open,
// else filtered. 1 with a result, 0 with none.
int KR_Voice_chooseTable(const UpdatePackage* package, int alternate, const ProgramEntry* entry,
                         BuiltData* result);
// The one named voice of the wanted kind, or else the first of that kind whose name 2 or name 1
// equals `name` ignoring case; unchanged or filtered as above.
int KR_Voice_chooseNamed(const UpdatePackage* package, std::uint8_t kind, const char* name,
                         const ProgramEntry* entry, BuiltData* result);

namespace kr::voice {

// Owns a table and frees it with its prompts.
struct VoiceTableFree {
  void operator()(VoiceTable* table) const { KR_Voice_freeTable(table); }
};
using VoiceTablePtr = std::unique_ptr<VoiceTable, VoiceTableFree>;

struct PromptBytes {
  std::uint16_t id;
  std::vector<std::uint8_t> data;
};

// A table in the written form (ids ascending), for the package tool and tests; empty when
// memory ran out.
std::vector<std::uint8_t> buildTableBytes(std::uint32_t date, std::int32_t format, std::uint32_t word8,
                                          const std::vector<PromptBytes>& prompts);

}  // namespace kr::voice
