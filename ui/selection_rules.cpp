/*
 * Turns a plan and its package into the requests that the selection windows show, checks a choice
 * against a request and writes it back into the plan. Sizes are summed in 64 bits and compared
 * with the room taken from the plan. Much is borrowed rather than copied: a data request points
 * into the package, and the plan's country names point into the DataChoice, so both have to
 * outlive their users.
 */
#include "ui/selection_rules.h"

#include <algorithm>
#include <cstring>

#include "device/plan.h"
#include "package/region.h"
#include "platform/codepage.h"

namespace kr::ui {
namespace {

// The province table's names are stored in this code page.
constexpr char kProvinceCodePage[] = "CP936";

bool sameIgnoringCase(const char* a, const char* b) {
  return kr::region::equalsIgnoringCase(std::string_view(a), std::string_view(b));
}

template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  // A name that fills its whole array has no terminator; strnlen then stops at N instead of
  // reading past the field.
  return std::string_view(field, strnlen(field, N));
}

bool validIndex(int index, std::size_t count) {
  return index >= 0 && static_cast<std::size_t>(index) < count;
}

}  // namespace

std::uint64_t countrySize(const CountryPack& country) {
  // Widened before the multiplication so that a large record count does not wrap in 32 bits.
  return static_cast<std::uint64_t>(country.recordCount) * kCountryRecordBytes;
}

std::uint64_t voiceSize(const NamedVoice& voice) {
  return voice.dataSize;
}

std::vector<const NamedVoice*> voiceChoices(const ObjectList* namedVoices) {
  std::vector<const NamedVoice*> choices;
  if (namedVoices == nullptr) return choices;
  for (std::uint32_t i = 0; i < namedVoices->count; ++i) {
    const auto* voice = static_cast<const NamedVoice*>(KR_List_get(namedVoices, i));
    if (voice == nullptr) continue;
    // The first voice of each name2 wins, ignoring case: "Anna", "ANNA", "Bob" gives the first and
    // third. The linear search keeps the list's order.
    const bool seen = std::any_of(choices.begin(), choices.end(), [voice](const NamedVoice* kept) {
      return sameIgnoringCase(kept->name2, voice->name2);
    });
    if (!seen) choices.push_back(voice);
  }
  return choices;
}

DataRequest dataRequest(const UpdatePlan& plan, const UpdatePackage& package) {
  DataRequest request;
  const CountryList& list =
      plan.newSetting.plainCameraData != 0 ? package.countryPacksPlain : package.countryPacks;
  request.countries = list.items;
  // A null list counts as empty, so the index check in dataTotal rejects every country index.
  request.countryCount = list.items != nullptr ? list.count : 0;
  // The count is taken before duplicates are dropped, so two voices sharing a name2 are still
  // offered, as a single choice. The same condition selects the capacity, which keeps the limit in
  // step with whether voices are shown.
  const bool offered = plan.entry != nullptr && plan.entry->noVoice == 0 && package.namedVoices != nullptr &&
                       package.namedVoices->count > 1;
  if (offered) request.voices = voiceChoices(package.namedVoices);
  request.capacity = offered ? plan.gpsVoiceRoom : plan.gpsRoom;
  return request;
}

void DataChoice::clear() {
  countries_.clear();
  voices_.clear();
  names_.clear();
}

void DataChoice::addCountry(const CountryPack& country) {
  // The record is the pack from its second name on: the second name, then the third's start.
  Record record{};
  constexpr std::size_t kSecondName = sizeof country.name2;
  std::memcpy(record.data(), country.name2, kSecondName);
  // The length is what the record has left after name2, so a record must be at least as long as
  // name2, and the remainder no longer than name3.
  std::memcpy(record.data() + kSecondName, country.name3, record.size() - kSecondName);
  countries_.push_back(record);
}

void DataChoice::addVoice(const NamedVoice& voice) {
  Record record{};
  // Copies the shorter of the two sizes; whatever is left of the record stays zero.
  std::memcpy(record.data(), voice.name1, std::min(record.size(), sizeof voice.name1));
  voices_.push_back(record);
}

void DataChoice::applyTo(UpdatePlan& plan, bool voicesOffered) {
  names_.clear();
  // The plan receives pointers into countries_, not copies. Adding or clearing countries
  // afterwards can invalidate them, so call this last and keep the DataChoice alive while the plan
  // is in use.
  for (const Record& record : countries_) names_.push_back(record.data());
  plan.countries = names_.empty() ? nullptr : names_.data();
  plan.countryCount = static_cast<std::uint32_t>(names_.size());
  // Unless exactly one voice was chosen and voices were offered, the plan keeps the voice name it
  // had.
  if (voicesOffered && voices_.size() == 1) {
    const Record& name = voices_.front();
    // Capped one below the size of voiceName to leave room for the terminator.
    const std::size_t length = strnlen(name.data(), sizeof plan.voiceName - 1);
    std::memcpy(plan.voiceName, name.data(), length);
    plan.voiceName[length] = '\0';
  }
}

std::uint64_t dataTotal(const DataRequest& request, const std::vector<int>& countries,
                        const std::vector<int>& voices) {
  std::uint64_t total = 0;
  for (int index : countries) {
    // An index out of range adds nothing to the total and raises no error.
    if (validIndex(index, request.countryCount)) total += countrySize(request.countries[index]);
  }
  for (int index : voices) {
    if (validIndex(index, request.voices.size())) total += voiceSize(*request.voices[index]);
  }
  return total;
}

std::u16string checkDataChoice(const DataRequest& request, const std::vector<int>& countries,
                               const std::vector<int>& voices) {
  // The order decides which message appears when several rules fail: country first, then exactly
  // one voice where voices exist, then capacity. An empty string means the choice is accepted.
  if (countries.empty()) return kNoDataChosenMessage;
  if (!request.voices.empty() && voices.size() != 1) return kNoVoiceChosenMessage;
  if (!fitsCapacity(dataTotal(request, countries, voices), request.capacity)) return kOverCapacityMessage;
  return {};
}

ProvinceRequest provinceRequest(const UpdatePlan& plan, const UpdatePackage& package) {
  ProvinceRequest request;
  request.map = package.provinceMap.data;
  request.mapSize = package.provinceMap.data != nullptr ? package.provinceMap.size : 0;
  request.capacity = plan.gpsRoom;
  KR_Region_estimateProvinceSizes(&package, plan.newSetting.plainCameraData, plan.entry,
                                  request.sizes.data());
  if (plan.entry == nullptr) return request;
  const std::uint8_t* allowed = plan.entry->provinceFlags;
  // An entry that allows every province is treated as no restriction, so nothing is pre-selected
  // from it.
  if (std::all_of(allowed, allowed + KR_PROVINCE_COUNT, [](std::uint8_t flag) { return flag != 0; }))
    return request;
  ProvinceFlags flags{};
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) flags[i] = allowed[i] != 0 ? 1 : 0;
  // The pre-selection is all or nothing: if the allowed provinces together exceed the room, none
  // of them is taken over.
  if (fitsCapacity(provinceTotal(request, flags), request.capacity)) request.chosen = flags;
  return request;
}

std::uint64_t provinceTotal(const ProvinceRequest& request, const ProvinceFlags& flags) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
    if (flags[i] != 0) total += request.sizes[i];
  }
  return total;
}

std::u16string checkProvinceChoice(const ProvinceRequest& request, const ProvinceFlags& flags) {
  // Tested before the capacity because an empty choice totals 0 and needs its own message.
  if (std::none_of(flags.begin(), flags.end(), [](int flag) { return flag != 0; }))
    return kNoProvinceChosenMessage;
  if (!fitsCapacity(provinceTotal(request, flags), request.capacity)) return kOverCapacityMessage;
  return {};
}

void applyProvinceChoice(const ProvinceFlags& flags, UpdatePlan& plan) {
  // Marks the flags as a deliberate choice; each non-zero flag is stored as 1.
  plan.provincesChosen = 1;
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) plan.provinceFlags[i] = flags[i] != 0 ? 1 : 0;
}

std::u16string provinceName(int index) {
  if (!validIndex(index, KR_PROVINCE_COUNT)) return {};
  return kr::platform::codePageToUtf16(kProvinceCodePage, fieldText(kProvinceTable[index].chineseName));
}

}  // namespace kr::ui
