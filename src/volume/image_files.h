// The files of a disk image, opened by this program and never by a format library.
//
// An image may name other files: EWF and split raw images continue in further segments, a VMDK
// descriptor names its extents, a QCOW2, VHD or VMDK image may name its parent. A name written
// in an image is untrusted: run as root for another person, a library that opens it would read
// whatever the name points at (a link to a root-only file, "../", /dev/sda, a FIFO that blocks
// forever) and give its bytes to that person. So every file of an image is opened here: only a
// plain name in the image's own folder, never through a link, only a regular file, and only one
// that belongs to whoever owns the image. The library is then handed the descriptor opened
// here, under the name /proc/self/fd/N, which stands for that very file whatever happens to
// names meanwhile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennick::volume {

// One file of the image, held open while the image is read.
struct ImageFile {
  int fd = -1;
  std::uint64_t size = 0;
  std::string name;  // as the image or the user named it, for messages
};

class ImageFolder {
 public:
  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  // Opens the image the user named (links in that path are the user's own choice and are
  // followed) and its folder; the image must be a regular file. Null with problem set when not.
  static std::unique_ptr<ImageFolder> open(const std::string& path, std::string& problem);

  const ImageFile& image() const { return image_; }
  // The image's folder, its links resolved, and the image's own name there (the name its
  // further segments are named after).
  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }

  // Opens a file a name stored in the image stands for: a plain name in the image's folder
  // (or that folder's absolute path and a plain name; "./" or ".\" before it is taken off),
  // not a link, a regular file of the image's owner. A name holding "\" is a Windows path,
  // which is no file of the image's folder. Nothing, with problem set to a sentence naming the
  // file, otherwise. `what` says what the file is to the image ("extent", "segment", "parent
  // image").
  std::optional<ImageFile> open_named(std::string_view stored_name, std::string_view what,
                                      std::string& problem);
  // Whether a plain name exists in the folder at all (without opening it).
  bool exists(const std::string& name) const;

  // The name under which a library opens a descriptor this object holds.
  static std::string library_name(int fd);

 private:
  ImageFolder() = default;
  int folder_fd_ = -1;
  std::string folder_;
  std::string name_;
  uid_t owner_ = 0;
  ImageFile image_;
  std::vector<int> held_;  // every descriptor opened, closed with the object
};

// The first bytes of a held file, or fewer.
std::vector<std::uint8_t> head_of_file(const ImageFile& file, std::size_t count);

}  // namespace fennick::volume
