// The user's private temporary folder, and run folders below a folder: folders that one run (or
// one process) makes for itself, locked while in use, so that what a run that ended without
// cleaning up (a crash, a kill) left behind can be told from what a running one still uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::platform {

// The folder with a trailing separator, made if needed and readable only by the user; empty when
// no such folder can be had. Prefers the per-user runtime folder; otherwise a freshly made
// folder with a random name in the shared temporary folder, kept for the life of the process and
// removed with everything in it when the process ends. Making such a folder first removes the
// folders that ended processes of this user left there.
std::u16string privateTempFolder();

// A fresh folder `prefix` + random characters in `parent`, readable only by the user. While the
// object lives, a lock in the folder marks it as in use; the folder is removed with everything in
// it when the object goes. Links inside are removed, never followed.
class RunFolder {
 public:
  RunFolder(std::u16string_view parent, std::u16string_view prefix);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool valid() const { return lock_ >= 0; }
  // With a trailing separator; empty when the folder could not be made.
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
  std::intptr_t lock_ = -1;  // the system's handle of the held lock
};

// Removes every folder `prefix` + anything in `parent` that a RunFolder made and no process uses
// any more: a real folder (not a link) of this user, readable only by the user, whose lock no one
// holds (a folder without a lock is an abandoned one too). The number of folders removed.
int removeAbandonedRunFolders(std::u16string_view parent, std::u16string_view prefix);

}  // namespace kr::platform
