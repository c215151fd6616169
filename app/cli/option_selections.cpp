#include "option_selections.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/plan.h"
#include "foundation/list.h"
#include "package/region.h"
#include "platform/codepage.h"

namespace kr::cli {
namespace {

using kr::ui::SelectionOutcome;

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

// The window's message for a refused choice, where its box would show it.
bool refused(const std::u16string& message) {
  if (message.empty()) return false;
  std::printf("%s\n", utf8(message).c_str());
  return true;
}

// A name given matches a name of the package as it is (UTF-8) or in the code page the package
// keeps its names in, ignoring case.
bool sameName(const std::string& given, const char* name) {
  if (name[0] == '\0') return false;
  if (kr::region::equalsIgnoringCase(given, name)) return true;
  const std::string ansi = kr::platform::utf16ToAnsi(kr::platform::utf8ToUtf16(given));
  return kr::region::equalsIgnoringCase(ansi, name);
}

bool namesCountry(const std::string& name, const CountryPack& country) {
  return sameName(name, country.name2) || sameName(name, country.name3) || sameName(name, country.name1);
}

bool namesVoice(const std::string& name, const NamedVoice& voice) {
  return sameName(name, voice.name2) || sameName(name, voice.name1);
}

int countryIndex(const kr::ui::DataRequest& request, const std::string& name) {
  for (std::uint32_t i = 0; i < request.countryCount; ++i) {
    if (namesCountry(name, request.countries[i])) return static_cast<int>(i);
  }
  return -1;
}

int voiceIndex(const kr::ui::DataRequest& request, const std::string& name) {
  for (std::size_t i = 0; i < request.voices.size(); ++i) {
    if (namesVoice(name, *request.voices[i])) return static_cast<int>(i);
  }
  return -1;
}

int provinceIndex(const std::string& name) {
  char* end = nullptr;
  const long number = std::strtol(name.c_str(), &end, 10);
  if (end != name.c_str() && *end == '\0') {
    return number >= 0 && number < static_cast<long>(KR_PROVINCE_COUNT) ? static_cast<int>(number) : -1;
  }
  // The table's Chinese names are code page 936 text, whatever the system's code page is.
  const std::u16string wide = kr::platform::utf8ToUtf16(name);
  for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) {
    const int index = static_cast<int>(i);
    const std::u16string chinese = kr::ui::provinceName(index);
    const bool chineseMatches = !wide.empty() && (wide.find(chinese) != std::u16string::npos ||
                                                  chinese.find(wide) != std::u16string::npos);
    if (chineseMatches || KR_Region_nameMatches(name.c_str(), kProvinceTable[i].pinyinName)) return index;
  }
  return -1;
}

// Whether either of the package's country lists (compact or plain camera data) holds the name.
bool packageHoldsCountry(const UpdatePackage& package, const std::string& name) {
  for (const CountryList* list : {&package.countryPacks, &package.countryPacksPlain}) {
    if (list->items == nullptr) continue;
    for (std::uint32_t i = 0; i < list->count; ++i) {
      if (namesCountry(name, list->items[i])) return true;
    }
  }
  return false;
}

bool packageHoldsVoice(const UpdatePackage& package, const std::string& name) {
  if (package.namedVoices == nullptr) return false;
  for (std::uint32_t i = 0; i < package.namedVoices->count; ++i) {
    const auto* voice = static_cast<const NamedVoice*>(KR_List_get(package.namedVoices, i));
    if (voice != nullptr && namesVoice(name, *voice)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list + ",") {
    if (c == ',') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (c != ' ' || !item.empty()) {
      item.push_back(c);
    }
  }
  return items;
}

OptionSelections::OptionSelections(const SelectionOptions& options)
    : provinces_(splitList(options.provinces)),
      countries_(splitList(options.countries)),
      voice_(options.voice) {}

SelectionOutcome OptionSelections::checkGivenAnswers(const UpdatePackage& package) {
  for (const std::string& name : provinces_) {
    if (provinceIndex(name) < 0) {
      std::fprintf(stderr, "update: unknown province \"%s\" in --provinces (names or numbers 0-33).\n",
                   name.c_str());
      return SelectionOutcome::kCancelled;
    }
  }
  for (const std::string& name : countries_) {
    if (!packageHoldsCountry(package, name)) {
      std::fprintf(stderr,
                   "update: the package holds no country \"%s\" (--countries); `veltrix-cli inspect` lists "
                   "its countries.\n",
                   name.c_str());
      return SelectionOutcome::kCancelled;
    }
  }
  if (!voice_.empty() && !packageHoldsVoice(package, voice_)) {
    std::fprintf(stderr,
                 "update: the package holds no voice \"%s\" (--voice); `veltrix-cli inspect` lists its "
                 "named voices.\n",
                 voice_.c_str());
    return SelectionOutcome::kCancelled;
  }
  return SelectionOutcome::kConfirmed;
}

SelectionOutcome OptionSelections::selectProvinces(UpdatePlan& plan, const UpdatePackage& package) {
  if (provinces_.empty()) {
    std::fprintf(stderr,
                 "The data does not fit into the device: choose provinces with --provinces (names or "
                 "numbers 0-33, comma-separated).\n");
    return SelectionOutcome::kCancelled;
  }
  kr::ui::ProvinceFlags flags{};
  for (const std::string& name : provinces_) {
    const int index = provinceIndex(name);
    if (index < 0) {
      std::fprintf(stderr, "Unknown province \"%s\" in --provinces.\n", name.c_str());
      return SelectionOutcome::kCancelled;
    }
    flags[static_cast<std::size_t>(index)] = 1;
  }
  const kr::ui::ProvinceRequest request = kr::ui::provinceRequest(plan, package);
  if (refused(kr::ui::checkProvinceChoice(request, flags))) return SelectionOutcome::kCancelled;
  kr::ui::applyProvinceChoice(flags, plan);
  // Countries given beside the provinces go to the plan, for packages that mix both, by the names
  // of the packs they name in the plan's data form, as the data window gives them.
  if (!countries_.empty()) {
    const kr::ui::DataRequest countryList = kr::ui::dataRequest(plan, package);
    choice_.clear();
    for (const std::string& name : countries_) {
      const int index = countryIndex(countryList, name);
      if (index < 0) {
        std::fprintf(stderr, "Unknown country \"%s\" in --countries.\n", name.c_str());
        return SelectionOutcome::kCancelled;
      }
      choice_.addCountry(countryList.countries[index]);
    }
    choice_.applyTo(plan, false);
  }
  return SelectionOutcome::kConfirmed;
}

SelectionOutcome OptionSelections::selectData(UpdatePlan& plan, const UpdatePackage& package) {
  if (countries_.empty() && voice_.empty()) {
    std::fprintf(stderr,
                 "The package needs a data selection: give --countries (comma-separated) and --voice "
                 "NAME where the package offers voice sets.\n");
    return SelectionOutcome::kCancelled;
  }
  const kr::ui::DataRequest request = kr::ui::dataRequest(plan, package);
  std::vector<int> countries;
  for (const std::string& name : countries_) {
    const int index = countryIndex(request, name);
    if (index < 0) {
      std::fprintf(stderr, "Unknown country \"%s\" in --countries.\n", name.c_str());
      return SelectionOutcome::kCancelled;
    }
    if (std::find(countries.begin(), countries.end(), index) == countries.end()) countries.push_back(index);
  }
  std::vector<int> voices;
  if (!request.voices.empty() && !voice_.empty()) {
    const int index = voiceIndex(request, voice_);
    if (index < 0) {
      std::fprintf(stderr, "Unknown voice \"%s\" in --voice.\n", voice_.c_str());
      return SelectionOutcome::kCancelled;
    }
    voices.push_back(index);
  }
  if (refused(kr::ui::checkDataChoice(request, countries, voices))) return SelectionOutcome::kCancelled;
  choice_.clear();
  for (int index : countries) choice_.addCountry(request.countries[index]);
  for (int index : voices) choice_.addVoice(*request.voices[static_cast<std::size_t>(index)]);
  choice_.applyTo(plan, !request.voices.empty());
  // Without voice sets to choose from, the name still goes to the planner, as it always has.
  if (request.voices.empty() && !voice_.empty())
    std::snprintf(plan.voiceName, sizeof plan.voiceName, "%s", voice_.c_str());
  return SelectionOutcome::kConfirmed;
}

}  // namespace kr::cli
