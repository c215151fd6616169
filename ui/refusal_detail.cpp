#include "ui/refusal_detail.h"

#include <cstring>
#include <vector>

#include "kr_settings.h"
#include "package/program_entry.h"
#include "platform/codepage.h"

namespace kr::ui {
namespace {

// A client block's name as far as it is text: up to its first 0 or 0xFF (a block never
// written), control characters shown as '?'.
std::string clientNameOf(const UpdatePackage& package) {
  std::string raw;
  for (const std::uint8_t byte : package.clientId) {
    if (byte == 0 || byte == 0xFF) break;
    raw.push_back(byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte));
  }
  return platform::utf16ToUtf8(platform::ansiToUtf16(raw));
}

std::string modelOf(const Machine* machine) {
  if (machine == nullptr) return "the device's model";
  const std::string code = kr::package::modelCodeText(machine->mainSetting.modelCode);
  return "model \"" + code + "\" (layout kind " + std::to_string(machine->mainSetting.layoutKind) + ")";
}

std::string programReason(const UpdatePlan& plan, const Machine* machine) {
  if (plan.entry == nullptr) return "the package has no program entry for this device's " + modelOf(machine);
  if (plan.program.data == nullptr || plan.program.size == 0)
    return "the program entry for this device's " + modelOf(machine) + " holds no program image";
  return "the program image for this device's " + modelOf(machine) + " does not fit its flash map";
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
}

}  // namespace

std::string pathTooLongDetail(std::size_t limit) {
  return "the package's path is longer than the " + std::to_string(limit - 1) + " characters a path may have";
}

std::string notAPackageDetail() {
  return "the file is not an update package (it ends in no package trailer of a known form)";
}

std::string otherClientDetail(const UpdatePackage& package) {
  const std::string name = clientNameOf(package);
  return "the package is another client's: its client block names " +
         (name.empty() ? std::string("no client") : "\"" + name + "\"") + ", this edition takes \"" +
         kr::settings::kClientName + "\"";
}

std::string planRefusalDetail(int result, const UpdatePlan& plan, const Machine* machine) {
  std::vector<std::string> reasons;
  if ((result & KR_PLAN_NO_PROGRAM) != 0) reasons.push_back(programReason(plan, machine));
  if ((result & KR_PLAN_NO_BOOT) != 0)
    reasons.push_back("the package has no boot image, which this device needs");
  if ((result & KR_PLAN_AIT_TOOL_MISSING) != 0)
    reasons.push_back(
        "the card's writing program (DownloadTool) is not running, so the card cannot be written");
  if ((result & KR_PLAN_NO_GPS) != 0)
    reasons.push_back("the package holds no camera data for this device's program entry");
  if ((result & KR_PLAN_NO_DISPLAY) != 0)
    reasons.push_back("the package holds no display data of the type this device's program entry names");
  const int known = KR_PLAN_NO_PROGRAM | KR_PLAN_NO_BOOT | KR_PLAN_AIT_TOOL_MISSING | KR_PLAN_NO_GPS |
                    KR_PLAN_NO_DISPLAY | KR_PLAN_TOO_LARGE | KR_PLAN_NO_VOICE;
  if ((result & ~known) != 0 || reasons.empty())
    reasons.push_back("the device refused the plan (code " + std::to_string(result) + ")");
  return joined(reasons);
}

std::string droppedSectionDetail(std::string_view section, std::string_view reason) {
  return "the package's section " + std::string(section) + " was dropped (" + std::string(reason) +
         "), and the update needs it";
}

}  // namespace kr::ui
