#include "package/voice.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/memory.h"
#include "foundation/sort.h"
#include "foundation/stream.h"
#include "package/camera_bytes.h"
#include "package/data_date.h"

namespace {

using kr::camera::loadLe16;
using kr::camera::loadLe32;
using kr::camera::storeLe16;
using kr::camera::storeLe32;

constexpr std::uint32_t kPromptGrowStep = 16;
// Prompt data is read in pieces of this size so that a forged size never allocates more than
// the stream really holds (plus one piece).
constexpr std::size_t kReadPiece = 64 * 1024;

void freePrompt(void* element) {
  auto* prompt = static_cast<VoicePrompt*>(element);
  KR_Mem_free(prompt->data);
  KR_Mem_free(prompt);
}

VoicePrompt* promptAt(const VoiceTable& table, std::uint32_t i) {
  return static_cast<VoicePrompt*>(KR_List_get(table.prompts, i));
}

bool readExactly(DataStream* stream, std::uint8_t* out, std::size_t length) {
  return KR_Stream_read(stream, out, length) == static_cast<std::int64_t>(length);
}

// Reads up to `size` bytes at `offset` into a new block, growing it only as bytes arrive.
// Returns false when memory ran out; a stream that ends early leaves a shorter prompt.
bool readPromptData(DataStream* stream, VoicePrompt& prompt) {
  const std::uint32_t wanted = prompt.size;
  prompt.size = 0;
  if (wanted == 0 || KR_Stream_seek(stream, prompt.offset) == 0) return true;
  std::size_t capacity = 0;
  std::size_t have = 0;
  while (have < wanted) {
    if (have == capacity) {
      const std::size_t next = std::min<std::size_t>(wanted, std::max(capacity * 2, kReadPiece));
      auto* grown = static_cast<std::uint8_t*>(KR_Mem_alloc(next));
      if (grown == nullptr) return false;
      if (have > 0) std::memcpy(grown, prompt.data, have);
      KR_Mem_free(prompt.data);
      prompt.data = grown;
      capacity = next;
    }
    const std::int64_t got = KR_Stream_read(stream, prompt.data + have, capacity - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  prompt.size = static_cast<std::uint32_t>(have);
  if (have == 0) {
    KR_Mem_free(prompt.data);
    prompt.data = nullptr;
  }
  return true;
}

int failRead(VoiceTable* table, int code) {
  KR_Voice_clearTable(table);
  return code;
}

bool writeAll(DataStream* stream, const void* data, std::size_t length) {
  return length == 0 || KR_Stream_write(stream, data, length) == static_cast<std::int64_t>(length);
}

bool formatFits(std::int32_t requested, std::int32_t own) {
  if (requested == -1) return true;
  if (requested == 0 || requested == 1) return own == requested;
  return own == requested || own == 1;
}

// By id: the ids are 16-bit, so the comparison id(a) - id(b) is that of the ids themselves.
void sortById(VoiceTable& table) {
  KR_SortWithKey(KR_List_items(table.prompts), table.prompts->count, sizeof(void*), [](const void* element) {
    const VoicePrompt* prompt;
    std::memcpy(&prompt, element, sizeof prompt);
    return prompt->id;
  });
}

// The table unchanged when the entry's masks are all open, else filtered into a new block.
int chooseBytes(std::uint8_t* data, std::uint32_t size, const ProgramEntry* entry, BuiltData* result) {
  if (KR_Region_allMasksOpen(entry)) {
    *result = BuiltData{data, size, 0, 0};
    return data != nullptr && size > 0 ? 1 : 0;
  }
  std::uint32_t filteredSize = 0;
  std::uint8_t* filtered = KR_Voice_filterTable(data, size, entry, &filteredSize);
  if (filtered == nullptr) return 0;
  *result = BuiltData{filtered, filteredSize, 0, 1};
  return 1;
}

}  // namespace

VoiceTable* KR_Voice_newTable() {
  auto* table = static_cast<VoiceTable*>(KR_Mem_alloc(sizeof(VoiceTable)));
  if (table == nullptr) return nullptr;
  *table = VoiceTable{0, -1, 0, KR_List_new(kPromptGrowStep, 0)};
  if (table->prompts == nullptr) {
    KR_Mem_free(table);
    return nullptr;
  }
  return table;
}

void KR_Voice_clearTable(VoiceTable* table) {
  if (table == nullptr) return;
  KR_List_clear(table->prompts, freePrompt);
  table->date = 0;
  table->format = -1;
  table->word8 = 0;
}

void KR_Voice_freeTable(VoiceTable* table) {
  if (table == nullptr) return;
  KR_List_free(table->prompts, freePrompt);
  KR_Mem_free(table);
}

int KR_Voice_readTable(VoiceTable* table, DataStream* stream) {
  if (table == nullptr) return -1;
  KR_Voice_clearTable(table);
  if (stream == nullptr) return -1;
  std::uint8_t header[kVoiceHeaderSize];
  if (!readExactly(stream, header, sizeof header)) return failRead(table, -5);
  table->date = loadLe32(header);
  table->format = static_cast<std::int32_t>(loadLe32(header + 4));
  table->word8 = loadLe32(header + 8);
  const std::uint32_t count = loadLe32(header + 12);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t entry[kVoiceEntrySize];
    if (!readExactly(stream, entry, sizeof entry)) break;
    auto* prompt = static_cast<VoicePrompt*>(KR_Mem_alloc(sizeof(VoicePrompt)));
    if (prompt == nullptr) return failRead(table, -2);
    *prompt = VoicePrompt{loadLe16(entry), loadLe32(entry + 2), loadLe32(entry + 6), nullptr};
    if (!KR_List_push(table->prompts, prompt)) {
      KR_Mem_free(prompt);
      return failRead(table, -3);
    }
  }
  for (std::uint32_t i = 0; i < table->prompts->count; ++i) {
    if (!readPromptData(stream, *promptAt(*table, i))) return failRead(table, -4);
  }
  return 0;
}

int KR_Voice_writeTable(DataStream* stream, std::uint32_t date, std::int32_t format, VoiceTable* table) {
  if (stream == nullptr || table == nullptr) return -2;
  if (!formatFits(format, table->format)) return -1;
  if (format == -1) format = table->format;
  if (date == 0) date = table->date;
  if (date == 0) date = kr::camera::localNowSeconds();
  sortById(*table);
  const std::uint32_t count = table->prompts->count;
  std::uint8_t header[kVoiceHeaderSize];
  storeLe32(header, date);
  storeLe32(header + 4, static_cast<std::uint32_t>(format));
  storeLe32(header + 8, table->word8);
  storeLe32(header + 12, count);
  if (!writeAll(stream, header, sizeof header)) return -2;
  std::uint64_t offset = kVoiceHeaderSize + std::uint64_t{kVoiceEntrySize} * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    VoicePrompt& prompt = *promptAt(*table, i);
    if (offset > UINT32_MAX) return -2;
    prompt.offset = static_cast<std::uint32_t>(offset);
    offset += prompt.size;
    std::uint8_t entry[kVoiceEntrySize];
    storeLe16(entry, prompt.id);
    storeLe32(entry + 2, prompt.size);
    storeLe32(entry + 6, prompt.offset);
    if (!writeAll(stream, entry, sizeof entry)) return -2;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const VoicePrompt& prompt = *promptAt(*table, i);
    if (!writeAll(stream, prompt.data, prompt.size)) return -2;
  }
  return 0;
}

std::uint8_t* KR_Voice_filterTable(const std::uint8_t* data, std::uint32_t size, const ProgramEntry* entry,
                                   std::uint32_t* filteredSize) {
  if (filteredSize != nullptr) *filteredSize = 0;
  if (data == nullptr || size == 0 || filteredSize == nullptr) return nullptr;
  kr::voice::VoiceTablePtr table(KR_Voice_newTable());
  if (table == nullptr) return nullptr;
  {
    // The reader never writes: the block is only wrapped.
    kr::StreamPtr in(KR_Stream_openMemory(const_cast<std::uint8_t*>(data), size, 0));
    if (in == nullptr || KR_Voice_readTable(table.get(), in.get()) != 0) return nullptr;
  }
  for (std::uint32_t i = table->prompts->count; i-- > 0;) {
    if (!KR_Region_voiceIdAllowed(entry, promptAt(*table, i)->id)) {
      freePrompt(KR_List_removeAt(table->prompts, i));
    }
  }
  kr::StreamPtr out(KR_Stream_openMemory(nullptr, 0, 1));
  if (out == nullptr || KR_Voice_writeTable(out.get(), table->date, table->format, table.get()) != 0) {
    return nullptr;
  }
  const std::int64_t written = KR_Stream_size(out.get());
  if (written <= 0 || written > UINT32_MAX) return nullptr;
  auto* copy = static_cast<std::uint8_t*>(KR_Mem_alloc(static_cast<std::size_t>(written)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, KR_Stream_memoryBuffer(out.get()), static_cast<std::size_t>(written));
  *filteredSize = static_cast<std::uint32_t>(written);
  return copy;
}

int KR_Voice_chooseTable(const UpdatePackage* package, int alternate, const ProgramEntry* entry,
                         BuiltData* result) {
  if (result == nullptr) return 0;
  *result = BuiltData{};
  if (package == nullptr) return 0;
  const DataBlob& section = alternate != 0 ? package->voiceTableAlt : package->voiceTable;
  return chooseBytes(section.data, section.size, entry, result);
}

int KR_Voice_chooseNamed(const UpdatePackage* package, std::uint8_t kind, const char* name,
                         const ProgramEntry* entry, BuiltData* result) {
  if (result == nullptr) return 0;
  *result = BuiltData{};
  if (package == nullptr || package->namedVoices == nullptr) return 0;
  const ObjectList* voices = package->namedVoices;
  const NamedVoice* only = nullptr;
  std::uint32_t ofKind = 0;
  for (std::uint32_t i = 0; i < voices->count; ++i) {
    const auto* voice = static_cast<const NamedVoice*>(KR_List_get(voices, i));
    if (voice != nullptr && voice->kind == kind) {
      ++ofKind;
      only = voice;
    }
  }
  const NamedVoice* chosen = ofKind == 1 ? only : nullptr;
  if (ofKind != 1 && name != nullptr) {
    for (std::uint32_t i = 0; i < voices->count && chosen == nullptr; ++i) {
      const auto* voice = static_cast<const NamedVoice*>(KR_List_get(voices, i));
      if (voice == nullptr || voice->kind != kind) continue;
      if (kr::region::equalsIgnoringCase(name, voice->name2) ||
          kr::region::equalsIgnoringCase(name, voice->name1)) {
        chosen = voice;
      }
    }
  }
  if (chosen == nullptr) return 0;
  return chooseBytes(chosen->data, chosen->dataSize, entry, result);
}

namespace kr::voice {

std::vector<std::uint8_t> buildTableBytes(std::uint32_t date, std::int32_t format, std::uint32_t word8,
                                          const std::vector<PromptBytes>& prompts) {
  kr::voice::VoiceTablePtr table(KR_Voice_newTable());
  if (table == nullptr) return {};
  table->date = date;
  table->format = format;
  table->word8 = word8;
  for (const PromptBytes& p : prompts) {
    auto* prompt = static_cast<VoicePrompt*>(KR_Mem_alloc(sizeof(VoicePrompt)));
    if (prompt == nullptr) return {};
    *prompt = VoicePrompt{p.id, static_cast<std::uint32_t>(p.data.size()), 0, nullptr};
    if (!p.data.empty()) {
      prompt->data = static_cast<std::uint8_t*>(KR_Mem_alloc(p.data.size()));
      if (prompt->data == nullptr) {
        KR_Mem_free(prompt);
        return {};
      }
      std::memcpy(prompt->data, p.data.data(), p.data.size());
    }
    if (!KR_List_push(table->prompts, prompt)) {
      freePrompt(prompt);
      return {};
    }
  }
  kr::StreamPtr out(KR_Stream_openMemory(nullptr, 0, 1));
  if (out == nullptr || KR_Voice_writeTable(out.get(), date, format, table.get()) != 0) return {};
  const auto written = static_cast<std::size_t>(KR_Stream_size(out.get()));
  const std::uint8_t* bytes = KR_Stream_memoryBuffer(out.get());
  return std::vector<std::uint8_t>(bytes, bytes + written);
}

}  // namespace kr::voice
