/*
 * Chooses the program-table entry for a device. The layout kind must fit in every case, while the
 * model code counts only when the table has several entries; then the first fit in table order
 * wins.
 */
#include <cstdint>

#include "foundation/list.h"
#include "package/package.h"
#include "package/program_entry.h"

namespace {

int normalisedKind(int kind) {
  return kind == 0 ? 1 : kind;
}

constexpr std::uint32_t word(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
constexpr std::uint32_t k703R = word("703R");
constexpr std::uint32_t k703J = word("703J");

const ProgramEntry* entryAt(const ObjectList* list, std::uint32_t i) {
  return static_cast<const ProgramEntry*>(KR_List_get(list, i));
}

}  // namespace

const ProgramEntry* KR_Package_findProgram(const UpdatePackage* package, int layoutKind,
                                           std::uint32_t modelCode) {
  if (package == nullptr || package->programEntries == nullptr || package->programEntries->count == 0) {
    return nullptr;
  }
  const ObjectList* list = package->programEntries;
  const int wanted = normalisedKind(layoutKind);
  const bool anyKind = layoutKind == KR_LAYOUT_ANY;
  auto kindFits = [&](const ProgramEntry* e) {
    return anyKind || normalisedKind(static_cast<int>(e->layoutKind)) == wanted;
  };
  if (list->count == 1) {
    const ProgramEntry* only = entryAt(list, 0);
    return only != nullptr && kindFits(only) ? only : nullptr;
  }
  // Tested after the single-entry case, which needs no code. A zero code would otherwise match an
  // entry whose own code is zero.
  if (modelCode == 0) return nullptr;
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const ProgramEntry* e = entryAt(list, i);
    if (e == nullptr || !kindFits(e)) continue;
    // The substitution works one way: a "703J" device does not take a "703R" entry. For a "703R"
    // device, whichever of the two codes comes first in the table is returned.
    if (e->modelCode == modelCode || (modelCode == k703R && e->modelCode == k703J)) return e;
  }
  return nullptr;
}
