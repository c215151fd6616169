// What the two selection windows and the command line's answers share: the requests built from
// the plan and the package (capacity, countries, voice sets, province sizes and the
// pre-selection), the sizes that count against the capacity, the capacity rule itself, the
// checks of a confirmation, and how a confirmed choice goes into the plan.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.h"

struct UpdatePlan;

namespace kr::ui {

// Messages and captions of the two windows.
inline constexpr char16_t kDataWindowTitle[] = u"選擇框";
inline constexpr char16_t kProvinceWindowTitle[] = u"省份選擇";
inline constexpr char16_t kOverCapacityMessage[] = u"選擇的數據已超過設備可保存大小。";
inline constexpr char16_t kNoDataChosenMessage[] = u"必須選擇至少一個數據！";
inline constexpr char16_t kNoVoiceChosenMessage[] = u"請選擇聲音！";
inline constexpr char16_t kNoProvinceChosenMessage[] = u"至少需選擇一個數據！";

// Bytes a country's data takes on the device: 16 per record.
inline constexpr std::uint64_t kCountryRecordBytes = 16;
// Sizes count in 64 bits: a pack's record count comes from the file and must not wrap a sum
// below the capacity.
std::uint64_t countrySize(const CountryPack& country);
std::uint64_t voiceSize(const NamedVoice& voice);

// The rule of both windows: what is chosen must fit the device's room.
constexpr bool fitsCapacity(std::uint64_t chosen, std::uint32_t capacity) {
  return chosen <= capacity;
}

// One showing of the data selection window.
struct DataRequest {
  std::uint32_t capacity = 0;  // gpsVoiceRoom when voice sets are offered, else gpsRoom
  const CountryPack* countries = nullptr;
  std::uint32_t countryCount = 0;
  // The voice sets offered, first of each second name (ignoring case); empty when none are.
  std::vector<const NamedVoice*> voices;
};

// The countries of the plan's data form (plain or compact). Voice sets are offered when the
// plan's program entry takes a voice and the package has more than one named voice.
DataRequest dataRequest(const UpdatePlan& plan, const UpdatePackage& package);
// The first voice of each group whose second names are equal ignoring case, in list order.
std::vector<const NamedVoice*> voiceChoices(const ObjectList* namedVoices);

// A confirmed data selection: the chosen countries (100 bytes from the pack's second name) and
// voice names (the voice's first 100 bytes). It owns the names that the plan borrows, so it lives
// as long as the run that uses them.
class DataChoice {
 public:
  using Record = std::array<char, 100>;
  void clear();
  void addCountry(const CountryPack& country);
  void addVoice(const NamedVoice& voice);
  const std::vector<Record>& countries() const { return countries_; }
  const std::vector<Record>& voices() const { return voices_; }
  // The chosen countries into the plan; the voice name when voice sets were offered and exactly
  // one was chosen.
  void applyTo(UpdatePlan& plan, bool voicesOffered);

 private:
  std::vector<Record> countries_;
  std::vector<Record> voices_;
  std::vector<const char*> names_;
};

// The bytes of a choice of countries and voices (indexes into the request's lists).
std::uint64_t dataTotal(const DataRequest& request, const std::vector<int>& countries,
                        const std::vector<int>& voices);
// Empty when the choice may be confirmed, else the window's message: no country, no voice while
// voice sets are offered (or more than one), or more than the capacity.
std::u16string checkDataChoice(const DataRequest& request, const std::vector<int>& countries,
                               const std::vector<int>& voices);

using ProvinceFlags = std::array<int, KR_PROVINCE_COUNT>;

// One showing of the province window.
struct ProvinceRequest {
  const std::uint8_t* map = nullptr;  // the package's province map (a PNG picture), or none
  std::uint32_t mapSize = 0;
  std::uint32_t capacity = 0;  // the plan's gpsRoom
  std::array<std::uint32_t, KR_PROVINCE_COUNT> sizes{};
  ProvinceFlags chosen{};  // the pre-selection in, the user's choice out
};

// The sizes of the plan's data form and entry, and the pre-selection: the entry's allowed
// provinces when it allows some but not all and they fit, else none.
ProvinceRequest provinceRequest(const UpdatePlan& plan, const UpdatePackage& package);
std::uint64_t provinceTotal(const ProvinceRequest& request, const ProvinceFlags& flags);
// Empty when the choice may be confirmed, else the window's message.
std::u16string checkProvinceChoice(const ProvinceRequest& request, const ProvinceFlags& flags);
void applyProvinceChoice(const ProvinceFlags& flags, UpdatePlan& plan);

// A province's name from the table (stored in code page 936), whatever the system's code page.
std::u16string provinceName(int index);

}  // namespace kr::ui
