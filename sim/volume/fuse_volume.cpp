// Serves a VolumeFiles object as a mounted file system through the FUSE library. mount() prepares
// a folder, sets up the library with the volume itself as private data, and starts a thread that
// runs its loop. That loop takes one request at a time, and the functions below turn a path into a
// root-level name or a handle and pass the call on to the VolumeFiles. Results need no
// translation, as both sides use 0 or a byte count for success and a negated errno for failure.
// unmount() must end the loop before the library's state is destroyed.
#define FUSE_USE_VERSION 31
#include "sim/volume/fuse_volume.h"

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/mount.h"
#include "platform/open_flags.h"
#include "platform/path.h"
#include "platform/tempdir.h"

namespace kr::sim {
namespace {

// The library fills this context for the call under way, so this works only from inside the file
// operations.
FuseVolume& self() {
  return *static_cast<FuseVolume*>(fuse_get_context()->private_data);
}

// Only the root folder exists: "/" gives an empty name, "/x" gives "x", anything deeper fails.
bool nameOf(const char* path, std::string_view& name) {
  std::string_view p(path);
  if (p.empty() || p.front() != '/') return false;
  // The name is a view into the caller's path, so it is good only for the length of the call.
  name = p.substr(1);
  return name.find('/') == std::string_view::npos;
}

void fillFile(struct stat* st, std::uint64_t size, bool readOnly) {
  // Fields left at zero include the times, so files show as dated 1970.
  std::memset(st, 0, sizeof *st);
  st->st_mode = S_IFREG | (readOnly ? 0444 : 0644);
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(size);
}

void* init(fuse_conn_info*, fuse_config* config) {
  // Nothing is cached in the kernel: every call reaches the device as it is made, and files that
  // change or disappear on the device's side are seen at once.
  config->direct_io = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // Without this the library would turn the removal of an open file into a rename to a hidden
  // name, and the device would never see the remove.
  config->hard_remove = 1;
  // The library replaces its private data with this value; returning null would leave self()
  // without a volume.
  return fuse_get_context()->private_data;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::string_view name;
  if (!nameOf(path, name)) return -ENOENT;
  VolumeFiles& files = self().files();
  if (name.empty()) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | (files.readOnly() ? 0555 : 0755);
    st->st_nlink = 2;
    return 0;
  }
  VolumeEntry entry;
  if (const int r = files.stat(name, entry); r != 0) return r;
  fillFile(st, entry.size, files.readOnly());
  return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  std::string_view name;
  if (!nameOf(path, name) || !name.empty()) return -ENOTDIR;
  // An offset of 0 in each fill hands over the whole listing in one call, which is why the offset
  // parameter can be ignored.
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const VolumeEntry& e : self().files().list()) {
    fill(buffer, e.name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int openWith(const char* path, fuse_file_info* fi, bool create) {
  std::string_view name;
  if (!nameOf(path, name) || name.empty()) return -ENOENT;
  const platform::OpenRequest request = platform::decodeOpenFlags(fi->flags);
  // Exclusive counts only together with create, so a plain open of an existing file is not refused
  // for it.
  const VolumeOpen how{request.write, request.truncate, create, create && request.exclusive};
  std::uint64_t handle = 0;
  if (const int r = self().files().open(name, how, handle); r != 0) return r;
  fi->fh = handle;
  fi->direct_io = 1;
  return 0;
}

int open(const char* path, fuse_file_info* fi) {
  return openWith(path, fi, false);
}

int create(const char* path, mode_t, fuse_file_info* fi) {
  return openWith(path, fi, true);
}

int read(const char*, char* out, size_t size, off_t offset, fuse_file_info* fi) {
  // Checked before the cast, which would turn -1 into 2^64 - 1.
  if (offset < 0) return -EINVAL;
  return self().files().read(fi->fh, static_cast<std::uint64_t>(offset),
                             std::span(reinterpret_cast<std::uint8_t*>(out), size));
}

int write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  if (offset < 0) return -EINVAL;
  return self().files().write(fi->fh, static_cast<std::uint64_t>(offset),
                              std::span(reinterpret_cast<const std::uint8_t*>(data), size));
}

// Goes by name even when the file is open, as the handle is not looked at.
int truncate(const char* path, off_t size, fuse_file_info*) {
  std::string_view name;
  if (!nameOf(path, name) || name.empty()) return -EISDIR;
  if (size < 0) return -EINVAL;
  return self().files().resize(name, static_cast<std::uint64_t>(size));
}

// Runs at each close of a descriptor, so possibly several times for one open; the handle has to
// stay valid until release, which comes once, after the last.
int flush(const char*, fuse_file_info* fi) {
  return self().files().flush(fi->fh);
}

int release(const char*, fuse_file_info* fi) {
  self().files().close(fi->fh);
  return 0;
}

int unlink(const char* path) {
  std::string_view name;
  if (!nameOf(path, name) || name.empty()) return -ENOENT;
  return self().files().remove(name);
}

int rename(const char* from, const char* to, unsigned int flags) {
  std::string_view a, b;
  if (!nameOf(from, a) || !nameOf(to, b) || a.empty() || b.empty()) return -ENOENT;
  // Flags ask for variants such as no-replace or exchange, which VolumeFiles::rename cannot
  // express.
  if (flags != 0) return -EINVAL;
  return self().files().rename(a, b);
}

// Times are not kept; setting them succeeds so that tools that touch files work.
int utimens(const char* path, const timespec*, fuse_file_info*) {
  struct stat st {};
  // Looked up only for the result, so a missing name still fails.
  return getattr(path, &st, nullptr);
}

const fuse_operations& operations() {
  static const fuse_operations ops = [] {
    // Operations left null, such as mkdir, are refused by the library.
    fuse_operations o{};
    o.init = init;
    o.getattr = getattr;
    o.readdir = readdir;
    o.open = open;
    o.create = create;
    o.read = read;
    o.write = write;
    o.truncate = truncate;
    o.flush = flush;
    o.release = release;
    o.unlink = unlink;
    o.rename = rename;
    o.utimens = utimens;
    return o;
  }();
  return ops;
}

std::filesystem::path freshFolderIn(const std::filesystem::path& base) {
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("disk-" + std::to_string(seed()));
    std::error_code error;
    // False for a name already taken, so the next number is tried and a folder found there is
    // never adopted.
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  return {};
}

}  // namespace

// Destroying a thread object that is still joinable would end the program.
FuseVolume::~FuseVolume() {
  unmount();
}

bool FuseVolume::makeFolder(const std::filesystem::path& folder, std::string& whyNot) {
  std::error_code error;
  if (folder.empty()) {
    const std::u16string temp = platform::privateTempFolder();
    if (temp.empty()) {
      whyNot = "there is no private temporary folder to mount in";
      return false;
    }
    folder_ = freshFolderIn(platform::toNativePath(temp));
    madeFolder_ = !folder_.empty();
    if (!madeFolder_) whyNot = "cannot make a mount folder in the private temporary folder";
    return madeFolder_;
  }
  folder_ = folder;
  // A folder that was there before leaves madeFolder_ false, so unmounting does not delete it.
  if (std::filesystem::is_directory(folder, error)) return true;
  madeFolder_ = std::filesystem::create_directories(folder, error);
  if (!madeFolder_) whyNot = "cannot make the mount folder " + folder.string() + ": " + error.message();
  return madeFolder_;
}

void FuseVolume::removeMadeFolder() {
  std::error_code ignored;
  // Removes an empty folder only; a failure is ignored and the folder stays.
  if (madeFolder_) std::filesystem::remove(folder_, ignored);
  madeFolder_ = false;
}

bool FuseVolume::mount(const std::filesystem::path& folder, std::string& whyNot) {
  if (mounted()) {
    whyNot = "the volume is mounted already";
    return false;
  }
  std::error_code error;
  if (!std::filesystem::exists("/dev/fuse", error)) {
    whyNot = "there is no /dev/fuse here";
    return false;
  }
  if (!makeFolder(folder, whyNot)) return false;
  char arg0[] = "veltrix-sim-disk";
  char* argv[] = {arg0, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  // The library keeps this pointer, so the object must stay at its address while mounted.
  fuse_ = fuse_new(&args, &operations(), sizeof(fuse_operations), this);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr) {
    removeMadeFolder();
    whyNot = "the FUSE library cannot be set up (fuse_new failed)";
    return false;
  }
  if (fuse_mount(fuse_, folder_.c_str()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    removeMadeFolder();
    whyNot = "mounting a FUSE file system is not permitted here";
    return false;
  }
  // fuse_loop is the single-threaded loop, which keeps the promise that VolumeFiles gets one call
  // at a time.
  loop_ = std::thread([this] { fuse_loop(fuse_); });
  return true;
}

void FuseVolume::unmount() {
  if (fuse_ == nullptr) return;
  // Out of the tree first: nothing new reaches the volume while calls under way are still
  // answered, and the loop ends when the system lets go of the volume after its last file
  // closed. Where that is not possible, the library's way: exit, so the unmount ends the loop.
  if (platform::detachMount(platform::fromNativePath(folder_.string()))) {
    // Waits for as long as a file on the volume stays open.
    loop_.join();
    fuse_unmount(fuse_);
  } else {
    fuse_exit(fuse_);
    fuse_unmount(fuse_);
    loop_.join();
  }
  fuse_destroy(fuse_);
  fuse_ = nullptr;
  // Only after the unmount, since a folder in use as a mount point cannot be removed.
  removeMadeFolder();
}

bool FuseVolume::mounted() const {
  // Tells whether unmount() still has work to do, not whether the loop still runs.
  return fuse_ != nullptr;
}

std::unique_ptr<ServedVolume> makeServedVolume(VolumeFiles& files) {
  return std::make_unique<FuseVolume>(files);
}

}  // namespace kr::sim
