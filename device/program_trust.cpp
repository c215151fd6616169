/*
 * Decides whether a program file may be run. KR_Trust_allowProgram reads the file once for its
 * facts, looks its digest up in both trust lists and asks the consent callback stored in the
 * Machine only when neither list has it. Each refusal passes through one helper, which logs the
 * reason and hands it to the caller.
 */
#include "device/program_trust.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "device/machine.h"
#include "device/trust_list.h"
#include "foundation/digest.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

// Walks back from the end to the last separator. A path without one is returned whole, and a path
// ending in one gives an empty name.
std::u16string fileNameOf(std::u16string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !kr::platform::isPathSeparator(path[start - 1])) --start;
  return std::u16string(path.substr(start));
}

// The digest and the size of the same bytes: one read of the whole file.
std::optional<ProgramFacts> factsOf(const char16_t* path) {
  std::FILE* file = kr::platform::openFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t piece[65536];
  std::size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  // fread returns 0 at the end of the file and on an error alike. Without this check a file read
  // only in part would get the digest of its first bytes.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return ProgramFacts{fileNameOf(path), bytes.size(), KR_Sha256_hex(KR_Sha256_ofBytes(bytes))};
}

std::u16string describe(const ProgramFacts& facts) {
  return facts.name + u" (" + kr::platform::utf8ToUtf16(std::to_string(facts.size)) + u" bytes, SHA-256 " +
         kr::platform::utf8ToUtf16(facts.sha256) + u")";
}

// Both lists are read again on each call, so a digest remembered earlier counts the next time. A
// list that gives no result is passed over and the other one still decides.
bool onAList(const std::string& sha256) {
  for (const std::u16string& path : {KR_Trust_installedListPath(), KR_Trust_userListPath()}) {
    const std::optional<TrustList> list = KR_Trust_readList(path);
    if (list && KR_Trust_listHas(*list, sha256)) return true;
  }
  return false;
}

// Returns 0 so that callers can refuse in one statement. The text is logged first because it is
// then moved into reason.
int refuse(std::u16string* reason, std::u16string text) {
  KR_LOG("%s", kr::platform::utf16ToUtf8(text).c_str());
  if (reason != nullptr) *reason = std::move(text);
  return 0;
}

}  // namespace

// The user pointer is handed back at each question, so it must stay valid as long as the callback
// is installed.
void KR_Machine_setProgramConsent(Machine* machine, KR_ProgramConsentCallback consent, void* user) {
  if (machine == nullptr) return;
  machine->programConsent = consent;
  machine->programConsentUser = user;
}

int KR_Trust_allowProgram(Machine* machine, const char16_t* path, std::u16string* reason) {
  if (path == nullptr || *path == u'\0') return refuse(reason, u"No program was named to run.");
  std::optional<ProgramFacts> facts = factsOf(path);
  if (!facts) {
    return refuse(reason, u"The program " + fileNameOf(path) + u" cannot be read, so it was not run.");
  }
  if (onAList(facts->sha256)) return 1;
  // Starts at 0, so a callback that leaves it alone allows this run only.
  int remember = 0;
  const bool consented = machine != nullptr && machine->programConsent != nullptr &&
                         machine->programConsent(machine->programConsentUser, &*facts, &remember) != 0;
  if (!consented) {
    return refuse(reason,
                  u"The program " + describe(*facts) +
                      u" is on neither trust list and running it was not allowed, so it was not run.");
  }
  if (remember != 0) {
    std::string why;
    // A failure to store the digest is only logged: the consent already given still holds for this
    // run.
    if (KR_Trust_addUserDigest(facts->sha256, kr::platform::utf16ToUtf8(facts->name), &why) == 0) {
      KR_LOG("the allowed program %s could not be kept in the user's trust list: %s",
             kr::platform::utf16ToUtf8(facts->name).c_str(), why.c_str());
    }
  }
  return 1;
}
