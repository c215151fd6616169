#include "device/plan_sections.h"

namespace kr::device {
namespace {

using S = PackageSection;

// The tests run from strongest to weakest: a named voice wins over the table form, and the table
// form over the images. With no named voice, voiceTableForm 1 and alternateVoice 1 give
// voiceTableAlt, whatever voiceSetC holds.
S voiceSection(const UpdatePlan& plan) {
  const MainSetting& ms = plan.newSetting;
  const bool alternate = ms.alternateVoice != 0;
  if (plan.voiceName[0] != '\0' || ms.namedVoice != 0) return S::namedVoices;
  if (ms.voiceTableForm != 0) return alternate ? S::voiceTableAlt : S::voiceTable;
  if (ms.voiceSetC == 0) return alternate ? S::voiceImageAlt : S::voiceImage;
  return alternate ? S::voiceImageCAlt : S::voiceImageC;
}

// Ready data counts only when the plain form is not set, and then the chosen regions are ignored.
// Countries and provinces add a section each when both are chosen; the general camera data is
// listed only when neither is.
void addGpsSections(const UpdatePlan& plan, std::vector<S>& sections) {
  const MainSetting& ms = plan.newSetting;
  const bool plain = ms.plainCameraData != 0;
  if (!plain && ms.readyCameraData != 0) {
    sections.push_back(S::cameraDataReady);
    return;
  }
  const bool countries = plan.countries != nullptr && plan.countryCount != 0;
  const bool provinces = plan.provincesChosen != 0;
  if (countries) sections.push_back(plain ? S::countryPacksPlain : S::countryPacks);
  if (provinces) sections.push_back(plain ? S::provincePacksPlain : S::provincePacks);
  if (!countries && !provinces) sections.push_back(plain ? S::cameraDataPlain : S::cameraDataCompact);
}

bool displaySection(std::uint8_t displayType, S& section) {
  switch (displayType) {
    case 1:
      section = S::displayData1;
      return true;
    case 2:
      section = S::displayData2;
      return true;
    case 3:
      section = S::displayData3;
      return true;
    case 4:
      section = S::displayData4;
      return true;
    default:
      return false;
  }
}

// On false the section is left untouched, so the caller must not use it.
bool toolSection(std::uint8_t layoutKind, S& section) {
  switch (layoutKind) {
    case 0:
    case 1:
      section = S::toolCopyHid;
      return true;
    case 2:
    case 4:
    case 5:
      section = S::toolCopyDisk;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<PackageSection> plannedSections(const UpdatePlan& plan, bool mapped) {
  std::vector<S> sections;
  if (plan.entry == nullptr) return sections;
  const MainSetting& ms = plan.newSetting;
  if (plan.writeBoot != 0) sections.push_back(S::bootImage);
  if (plan.writeProgram != KR_PLAN_PROGRAM_NEVER) sections.push_back(S::programTable);
  if (plan.writeVoice != 0 && ms.noVoice == 0) sections.push_back(voiceSection(plan));
  if (plan.writeRadarMute != 0 && plan.entry->hasRadarMute != 0) sections.push_back(S::radarMute);
  if (plan.writeGps != 0) addGpsSections(plan, sections);
  const bool regionsForAll = !(mapped && plan.fixedLayout != 0);
  if (!regionsForAll) return sections;
  if (plan.writeResources != 0) sections.push_back(S::resourceTable);
  S section{};
  if (plan.writeTool != 0 && toolSection(ms.layoutKind, section)) sections.push_back(section);
  if (plan.writeDisplay != 0 && displaySection(ms.displayType, section)) sections.push_back(section);
  return sections;
}

}  // namespace kr::device
