#include "ui/program_consent.h"

#include <algorithm>
#include <optional>

#include "device/trust_list.h"
#include "platform/codepage.h"
#include "ui/main_view.h"

namespace kr::ui {
namespace {

constexpr char16_t kConsentCaption[] = u"未受信任的程式";

std::u16string described(const ProgramFacts& facts) {
  return facts.name + u"\n大小：" + platform::utf8ToUtf16(std::to_string(facts.size)) +
         u" 位元組\nSHA-256：" + platform::utf8ToUtf16(facts.sha256);
}

}  // namespace

int KR_Ui_askProgramConsent(void* view, const ProgramFacts* facts, int* remember) {
  if (remember != nullptr) *remember = 0;
  if (view == nullptr || facts == nullptr) return 0;
  auto* mainView = static_cast<MainView*>(view);
  const std::u16string text = u"這個程式不在受信任的清單中：\n\n" + described(*facts) + u"\n\n要執行它嗎？";
  // Any answer other than yes refuses at once and skips the second question.
  if (mainView->messageBox(text, kConsentCaption, MessageIcon::kWarning, MessageButtons::kYesNo) !=
      MessageAnswer::kYes) {
    return 0;
  }
  const std::u16string keep = u"以後執行這個程式時不再詢問嗎？\n\n" + described(*facts);
  // This answer only sets remember; after a no the program is still allowed this time.
  const bool keepIt = mainView->messageBox(keep, kConsentCaption, MessageIcon::kQuestion,
                                           MessageButtons::kYesNo) == MessageAnswer::kYes;
  if (remember != nullptr) *remember = keepIt ? 1 : 0;
  return 1;
}

int KR_Ui_consentByDigests(void* consent, const ProgramFacts* facts, int* remember) {
  if (remember != nullptr) *remember = 0;
  if (consent == nullptr || facts == nullptr) return 0;
  auto& given = *static_cast<DigestConsent*>(consent);
  for (const std::string& digest : given.digests) {
    const std::optional<std::string> normalised = KR_Trust_normaliseDigest(digest);
    if (normalised && *normalised == facts->sha256) return 1;
  }
  const bool noted =
      std::any_of(given.refused.begin(), given.refused.end(),
                  [facts](const ProgramFacts& refused) { return refused.sha256 == facts->sha256; });
  if (!noted) given.refused.push_back(*facts);
  return 0;
}

}  // namespace kr::ui
