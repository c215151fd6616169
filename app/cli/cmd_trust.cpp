// veltrix-cli trust: the user's own list of trusted chip makers' programs (SHA-256 digests),
// beside the list installed with the tool. `list` shows both, `add` and `remove` change the
// user's list.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "device/trust_list.h"
#include "platform/codepage.h"

namespace {

// Parses one of three subcommands and hands the work to the trust list functions, turning their
// results into text and an exit status. add and remove share the digest field, which works because
// exactly one subcommand is accepted. A digest is checked while parsing, and finish depends on
// that check when it prints the normalised form.
struct TrustOptions {
  std::string digest;
  std::string name;
};

// CLI11 check: empty when the text is a digest, else why not.
std::string digestProblem(const std::string& text) {
  // The parser takes an empty string as "valid" and any other text as the error to show, so a bad
  // digest ends the command before the callback runs.
  return KR_Trust_normaliseDigest(text) ? std::string()
                                        : "not a SHA-256 digest (64 hexadecimal digits): " + text;
}

void printList(const char* title, const std::u16string& path) {
  const std::string where = path.empty() ? "none" : kr::platform::utf16ToUtf8(path);
  std::printf("%s (%s):\n", title, where.c_str());
  // No value means the list could not be read, which is told apart from a list that was read and
  // has no entries.
  const std::optional<TrustList> list = KR_Trust_readList(path);
  if (!list) {
    std::printf("  (cannot be read)\n");
    return;
  }
  if (list->entries.empty()) std::printf("  (empty)\n");
  for (const TrustEntry& entry : list->entries)
    std::printf("  %s %s\n", entry.sha256.c_str(), entry.name.c_str());
}

// Returns 0 even when a list cannot be read: printList says so in the output, and the other list
// is still shown.
int listBoth() {
  printList("Installed with the tool", KR_Trust_installedListPath());
  printList("Your own list", KR_Trust_userListPath());
  return 0;
}

// Here ok is the result of a list function, where 0 means failure, not an exit status. The reason
// is used only on failure, with the digest as it was typed. On success the normalised digest is
// printed; it is dereferenced without a test because digestProblem has already accepted the same
// text.
int finish(int ok, const char* done, const std::string& digest, const std::string& reason) {
  if (ok == 0) {
    std::fprintf(stderr, "%s: %s\n", digest.c_str(), reason.c_str());
    return 1;
  }
  std::printf("%s %s (%s)\n", done, KR_Trust_normaliseDigest(digest)->c_str(),
              kr::platform::utf16ToUtf8(KR_Trust_userListPath()).c_str());
  return 0;
}

const kr::cli::CommandRegistration kTrust([](CLI::App& app) -> std::function<int()> {
  // Shared with the returned callback, because the parser fills the fields only after this
  // function has ended.
  auto options = std::make_shared<TrustOptions>();
  CLI::App* trust = app.add_subcommand("trust", "Keep the list of chip makers' programs that may run");
  trust->require_subcommand(1);
  CLI::App* list = trust->add_subcommand("list", "Show the installed list and your own");
  CLI::App* add = trust->add_subcommand("add", "Trust a program by the SHA-256 digest of its file");
  add->add_option("SHA256", options->digest, "the program file's SHA-256 digest")
      ->required()
      ->check(digestProblem);
  add->add_option("--name", options->name, "a name to remember it by");
  CLI::App* remove = trust->add_subcommand("remove", "No longer trust a program of your list");
  remove->add_option("SHA256", options->digest, "the digest to take off your list")
      ->required()
      ->check(digestProblem);
  return [options, list, add, remove] {
    std::string reason;
    if (list->parsed()) return listBoth();
    if (add->parsed()) {
      // reason is passed by reference and read only inside finish. By then the call that fills it
      // has returned, so the order in which the arguments are evaluated does not matter.
      return finish(KR_Trust_addUserDigest(options->digest, options->name, &reason), "Trusted",
                    options->digest, reason);
    }
    if (remove->parsed()) {
      return finish(KR_Trust_removeUserDigest(options->digest, &reason), "No longer trusted", options->digest,
                    reason);
    }
    return 1;
  };
});

}  // namespace
