// The files of a disk image, opened the checked way.
#include "volume/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fennick::volume {

namespace {

// Opens name in folder for reading: never through a link, and without blocking on a FIFO
// (the check that follows refuses it). -1 with errno set.
int open_in(int folder, const char* name) {
  // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer. O_NOFOLLOW
  // makes a link at this name fail with ELOOP, which the callers report as a link.
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // Reads of a regular file wait for the disk as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

// Closes every descriptor in held_, the image's own among them, so the ImageFile values handed out
// stop being usable once the folder is destroyed.
ImageFolder::~ImageFolder() {
  for (const int fd : held_) ::close(fd);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::unique_ptr<ImageFolder> ImageFolder::open(const std::string& path, std::string& problem) {
  // realpath follows the user's own links. For "/data/x.img" the folder becomes "/data" and the
  // name "x.img"; for "/x.img" the slash is at 0, so the folder is "/".
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    problem = std::strerror(errno);
    return nullptr;
  }
  const std::string full(resolved);
  std::free(resolved);
  const std::size_t slash = full.rfind('/');
  std::unique_ptr<ImageFolder> folder(new ImageFolder);
  folder->folder_ = slash == 0 ? "/" : full.substr(0, slash);
  const std::string name = full.substr(slash + 1);
  folder->name_ = name;
  // Every later file is opened relative to this descriptor, so renaming the folder's path
  // afterwards cannot redirect those opens.
  folder->folder_fd_ =
      ::open(folder->folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (folder->folder_fd_ < 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  const int fd = open_in(folder->folder_fd_, name.c_str());
  if (fd < 0) {
    problem = errno == ELOOP ? "the image was replaced by a link" : std::strerror(errno);
    return nullptr;
  }
  // Held before the checks, so a refused file is still closed when the returned null destroys the
  // folder object.
  folder->held_.push_back(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
    return nullptr;
  }
  folder->owner_ = st.st_uid;
  // The path is kept as the user typed it, not resolved, because messages show it.
  folder->image_ = {fd, static_cast<std::uint64_t>(st.st_size), path};
  return folder;
}

std::optional<ImageFile> ImageFolder::open_named(std::string_view stored_name,
                                                 std::string_view what, std::string& problem) {
  const auto refuse = [&](const std::string& why) {
    problem = std::string(what) + " " + quoted(stored_name) + " " + why;
    return std::nullopt;
  };
  std::string_view name = stored_name;
  while (name.starts_with("./") || name.starts_with(".\\")) name.remove_prefix(2);
  if (name.starts_with('/')) {
    // An absolute name is taken when it is the image's own folder that it names.
    const std::size_t slash = name.rfind('/');
    const std::string_view dir = slash == 0 ? std::string_view("/") : name.substr(0, slash);
    // The folder part must match the resolved folder exactly: "/images/base.vhd" passes only when
    // folder_ is "/images", and any other spelling of that folder is refused.
    if (dir != folder_) return refuse("is not in the image's folder");
    name.remove_prefix(slash + 1);
  }
  if (name.find('\\') != std::string_view::npos) return refuse("is not in the image's folder");
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return refuse("is not a file in the image's folder");
  }
  const std::string plain(name);
  const int fd = open_in(folder_fd_, plain.c_str());
  if (fd < 0) {
    return refuse(errno == ELOOP ? "is a link, which is not followed"
                                 : std::string("cannot be opened: ") + std::strerror(errno));
  }
  // Pushed before the checks, so a refused file stays held and is closed with the object.
  held_.push_back(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("is not a regular file");
  // Compared with the uid recorded from the image in open().
  if (st.st_uid != owner_) return refuse("belongs to another user than the image");
  return ImageFile{fd, static_cast<std::uint64_t>(st.st_size), std::string(stored_name)};
}

bool ImageFolder::exists(const std::string& name) const {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW counts a link or FIFO as present, so the segment loops go on to
  // open_named, which refuses it.
  return name.find('/') == std::string::npos &&
         ::fstatat(folder_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ImageFolder::library_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::vector<std::uint8_t> head_of_file(const ImageFile& file, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  ssize_t got = -1;
  do {
    // A single read at offset 0, retried only on EINTR; a short file gives fewer bytes and an
    // error gives an empty vector.
    got = ::pread(file.fd, bytes.data(), count, 0);
  } while (got < 0 && errno == EINTR);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

}  // namespace fennick::volume
