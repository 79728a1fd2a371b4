// Image-format sources over libewf, libvhdi, libvmdk and libqcow, and split raw images.
#include "volume/image_source.h"

#include <fcntl.h>
#include <libbfio.h>
#include <libewf.h>
#include <libqcow.h>
#include <libvhdi.h>
#include <libvmdk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "volume/image_files.h"

namespace fennick::volume {

namespace {

// Opens path for a look at its bytes: not through a link at its end, and without blocking on
// a FIFO; -1 unless it is a regular file.
int open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first bytes of the file, or fewer.
std::vector<std::uint8_t> head_of(const std::string& path, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  const int fd = open_regular(path);
  if (fd < 0) return {};
  const ssize_t got = ::pread(fd, bytes.data(), count, 0);
  ::close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// A VHD carries its footer ("conectix") in the last 512 bytes; a dynamic one a copy at 0.
bool vhd_footer_at_end(const std::string& path) {
  const int fd = open_regular(path);
  if (fd < 0) return false;
  struct stat st {};
  char footer[8] = {};
  const bool found = ::fstat(fd, &st) == 0 && st.st_size >= 512 &&
                     ::pread(fd, footer, sizeof footer, st.st_size - 512) == sizeof footer &&
                     std::memcmp(footer, "conectix", 8) == 0;
  ::close(fd);
  return found;
}

std::string segment_name(const std::string& first, int n) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%03d", n);
  return first.substr(0, first.size() - 3) + suffix;
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text of a library's error, freed.
template <typename Error, typename Sprint, typename Free>
std::string error_text(Error* error, Sprint sprint, Free free_error) {
  if (error == nullptr) return "cannot be read";
  std::array<char, 512> text{};
  sprint(error, text.data(), text.size());
  free_error(&error);
  std::string out(text.data());
  // The libraries end their messages with a newline or a period and a newline.
  while (!out.empty() && (out.back() == '\n' || out.back() == '.')) out.pop_back();
  return out.empty() ? "cannot be read" : out;
}

// What every image source shares: no writes, sizes and path, the image's files held open, and
// read sessions at whose end what was learnt about unreadable stretches is forgotten.
class ReadOnlyImage : public VolumeSource {
 public:
  ReadOnlyImage(std::shared_ptr<ImageFolder> files, std::uint64_t size)
      : files_(std::move(files)), size_(size) {}
  SourceResult write_at(std::uint64_t, const void*, std::size_t) override { return {0, EROFS}; }
  int begin_write_session() override { return EROFS; }
  std::int64_t size_bytes() const override { return static_cast<std::int64_t>(size_); }
  std::string path() const override { return files_->image().name; }
  void begin_read_session() override { ++sessions_; }
  void end_read_session() override {
    if (sessions_ > 0 && --sessions_ == 0) faults_.forget();
  }

 protected:
  // count bytes at offset, cut at the media's end.
  std::size_t inside(std::uint64_t offset, std::size_t count) const {
    if (offset >= size_) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  }
  // Reads through the attempt, around unreadable stretches; the image file must still be
  // there for a failure to count as an unreadable stretch rather than a lost medium.
  SourceResult read_around_faults(std::uint64_t offset, std::uint8_t* destination,
                                  std::size_t count, const ReadFaults::Reader& attempt) {
    SourceResult result = faults_.read(offset, destination, count, attempt,
                                       [this] { return regular_file(files_->image().name); });
    if (sessions_ == 0) faults_.forget();
    return result;
  }

 private:
  std::shared_ptr<ImageFolder> files_;
  std::uint64_t size_;
  int sessions_ = 0;
  ReadFaults faults_;
};

// A disk read through one of the format libraries: its handle, its read call (they all take
// handle, buffer, size, offset, error) and what closes and frees the handle and whatever the
// handle was given (parent images, a pool of extent files).
template <typename Handle, typename Error>
class LibrarySource final : public ReadOnlyImage {
 public:
  using Read = ssize_t (*)(Handle*, void*, size_t, off64_t, Error**);
  LibrarySource(std::shared_ptr<ImageFolder> files, std::uint64_t size, Handle* handle, Read read,
                std::function<void()> release)
      : ReadOnlyImage(std::move(files), size),
        handle_(handle),
        read_(read),
        release_(std::move(release)) {}
  ~LibrarySource() override { release_(); }
  LibrarySource(const LibrarySource&) = delete;
  LibrarySource& operator=(const LibrarySource&) = delete;
  SourceResult read_at(std::uint64_t offset, void* destination, std::size_t count) override {
    const std::size_t n = inside(offset, count);
    if (n == 0) return {0, 0};
    // The libraries give no errno: a failed read (a damaged chunk, an unreadable segment)
    // is an unreadable stretch.
    return read_around_faults(
        offset, static_cast<std::uint8_t*>(destination), n,
        [this](std::uint64_t at, std::uint8_t* into, std::size_t want) -> RawRead {
          const ssize_t got = read_(handle_, into, want, static_cast<off64_t>(at), nullptr);
          if (got < 0) return {0, EIO};
          return {static_cast<std::int64_t>(got), 0};
        });
  }

 private:
  Handle* handle_;
  Read read_;
  std::function<void()> release_;
};

// name.001, name.002, ... read as one disk, each segment through the descriptor opened and
// checked when the image was opened.
class SplitRawSource final : public ReadOnlyImage {
 public:
  struct Segment {
    int fd = -1;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  SplitRawSource(std::shared_ptr<ImageFolder> files, std::uint64_t size,
                 std::vector<Segment> segments)
      : ReadOnlyImage(std::move(files), size), segments_(std::move(segments)) {}
  SourceResult read_at(std::uint64_t offset, void* destination, std::size_t count) override {
    const std::size_t n = inside(offset, count);
    if (n == 0) return {0, 0};
    return read_around_faults(offset, static_cast<std::uint8_t*>(destination), n,
                              [this](std::uint64_t at, std::uint8_t* into, std::size_t want) {
                                return read_segments(at, into, want);
                              });
  }

 private:
  RawRead read_segments(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
      const std::uint64_t at = offset + done;
      // The segments are in order: the last one starting at or before the offset holds it.
      const auto after =
          std::upper_bound(segments_.begin(), segments_.end(), at,
                           [](std::uint64_t value, const Segment& s) { return value < s.start; });
      if (after == segments_.begin()) break;
      const Segment& segment = *(after - 1);
      if (at - segment.start >= segment.length) break;
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(count - done, segment.start + segment.length - at));
      const ssize_t got =
          ::pread(segment.fd, into + done, piece, static_cast<off_t>(at - segment.start));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return {0, errno != 0 ? errno : EIO};
      if (got == 0) break;  // the segment is shorter than it was when opened
      done += static_cast<std::size_t>(got);
    }
    return {static_cast<std::int64_t>(done), 0};
  }

  std::vector<Segment> segments_;
};

// At most this many segments of a split raw or EWF image, extents of a VMDK image, and
// parents above an image.
constexpr int max_segments = 999;
constexpr int max_parents = 16;

OpenedImage open_split_raw(const std::shared_ptr<ImageFolder>& files) {
  std::vector<SplitRawSource::Segment> segments;
  std::uint64_t total = 0;
  const std::string& first_name = files->name();
  for (int n = 1; n <= max_segments; ++n) {
    const std::string name = segment_name(first_name, n);
    if (n > 1 && !files->exists(name)) break;
    std::string problem;
    const std::optional<ImageFile> segment = files->open_named(name, "segment", problem);
    if (!segment) return {nullptr, problem};
    if (segment->size == 0) return {nullptr, "segment \"" + name + "\" is empty"};
    segments.push_back({segment->fd, total, segment->size});
    total += segment->size;
  }
  return {std::make_shared<SplitRawSource>(files, total, std::move(segments)), {}};
}

// The extension of an EWF image's segment n after the first's ("E01"): E01..E99, then EAA..EZZ,
// FAA.. and so on; nothing past ZZZ. The case of the first is kept.
std::optional<std::string> ewf_extension(std::string_view first, int n) {
  const char letter = first[0];
  const bool lower = letter >= 'a' && letter <= 'z';
  char out[4] = {letter, '0', '0', '\0'};
  if (n < 100) {
    out[1] = static_cast<char>('0' + n / 10);
    out[2] = static_cast<char>('0' + n % 10);
    return std::string(out);
  }
  int k = n - 100;
  const char a = lower ? 'a' : 'A';
  out[2] = static_cast<char>(a + k % 26);
  k /= 26;
  out[1] = static_cast<char>(a + k % 26);
  k /= 26;
  const int third = letter + k;
  if (third > (lower ? 'z' : 'Z')) return std::nullopt;
  out[0] = static_cast<char>(third);
  return std::string(out);
}

bool is_ewf_extension(std::string_view ext) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return ext.size() == 3 && letter(ext[0]) && digit(ext[1]) && digit(ext[2]);
}

// The segments of an EWF image, found by their names beside the first (name.E01, name.E02,
// ...) and opened the checked way; libewf is given the descriptors.
OpenedImage open_ewf(const std::shared_ptr<ImageFolder>& files) {
  const std::string& name = files->name();
  const std::size_t dot = name.rfind('.');
  std::vector<std::string> names;
  std::vector<ImageFile> segments;
  if (dot == std::string::npos || !is_ewf_extension(std::string_view(name).substr(dot + 1))) {
    // A name without a segment number: the image is this one file.
    names.push_back(ImageFolder::library_name(files->image().fd));
  } else {
    const std::string base = name.substr(0, dot + 1);
    const std::string first = name.substr(dot + 1);
    for (int n = 1;; ++n) {
      const std::optional<std::string> ext = ewf_extension(first, n);
      if (!ext || (n > 1 && !files->exists(base + *ext))) break;
      if (n > max_segments) return {nullptr, "too many segments"};
      std::string problem;
      const std::optional<ImageFile> segment = files->open_named(base + *ext, "segment", problem);
      if (!segment) return {nullptr, problem};
      names.push_back(ImageFolder::library_name(segment->fd));
    }
  }
  std::vector<char*> pointers;
  for (std::string& n : names) pointers.push_back(n.data());
  libewf_error_t* error = nullptr;
  libewf_handle_t* handle = nullptr;
  size64_t size = 0;
  if (libewf_handle_initialize(&handle, &error) != 1 ||
      libewf_handle_open(handle, pointers.data(), static_cast<int>(pointers.size()),
                         LIBEWF_OPEN_READ, &error) != 1 ||
      libewf_handle_get_media_size(handle, &size, &error) != 1) {
    if (handle) libewf_handle_free(&handle, nullptr);
    return {nullptr, error_text(error, libewf_error_sprint, libewf_error_free)};
  }
  return {std::make_shared<LibrarySource<libewf_handle_t, libewf_error_t>>(
              files, size, handle, libewf_handle_read_random,
              [handle]() mutable {
                libewf_handle_close(handle, nullptr);
                libewf_handle_free(&handle, nullptr);
              }),
          {}};
}

// A name a library keeps in UTF-8 behind a size call and a get call; empty when there is none.
template <typename Object, typename Error, typename SizeOf, typename Get>
std::string stored_name(Object* object, SizeOf size_of, Get get) {
  std::size_t size = 0;
  if (size_of(object, &size, static_cast<Error**>(nullptr)) != 1 || size <= 1 || size > 65536) {
    return {};
  }
  std::vector<std::uint8_t> text(size + 1, 0);
  if (get(object, text.data(), size, static_cast<Error**>(nullptr)) != 1) return {};
  return std::string(reinterpret_cast<const char*>(text.data()));
}

// A VHD or VHDX file and its parents (a differencing image holds only what changed since its
// parent): the open handle, and every parent handle to free after it.
struct VhdiChain {
  libvhdi_file_t* file = nullptr;
  std::vector<libvhdi_file_t*> parents;
  void release() {
    if (file) {
      libvhdi_file_close(file, nullptr);
      libvhdi_file_free(&file, nullptr);
    }
    // Each parent after the image that reads through it, nearest first.
    for (auto p = parents.rbegin(); p != parents.rend(); ++p) {
      libvhdi_file_close(*p, nullptr);
      libvhdi_file_free(&*p, nullptr);
    }
    parents.clear();
  }
};

libvhdi_file_t* open_vhdi_file(ImageFolder& files, const ImageFile& image, VhdiChain& chain,
                               int depth, std::string& problem) {
  libvhdi_error_t* error = nullptr;
  libvhdi_file_t* file = nullptr;
  const std::string name = ImageFolder::library_name(image.fd);
  if (libvhdi_file_initialize(&file, &error) != 1 ||
      libvhdi_file_open(file, name.c_str(), libvhdi_get_access_flags_read(), &error) != 1) {
    if (file) libvhdi_file_free(&file, nullptr);
    problem = error_text(error, libvhdi_error_sprint, libvhdi_error_free);
    return nullptr;
  }
  std::uint32_t disk_type = 0;
  if (libvhdi_file_get_disk_type(file, &disk_type, nullptr) == 1 &&
      disk_type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
    const auto refuse = [&](const std::string& why) -> libvhdi_file_t* {
      libvhdi_file_close(file, nullptr);
      libvhdi_file_free(&file, nullptr);
      problem = why;
      return nullptr;
    };
    const std::string parent_name = stored_name<libvhdi_file_t, libvhdi_error_t>(
        file, libvhdi_file_get_utf8_parent_filename_size, libvhdi_file_get_utf8_parent_filename);
    if (parent_name.empty()) return refuse("a differencing image that names no parent image");
    if (depth >= max_parents) return refuse("a differencing image with too many parent images");
    const std::optional<ImageFile> parent_file =
        files.open_named(parent_name, "parent image", problem);
    if (!parent_file) return refuse(problem);
    libvhdi_file_t* parent = open_vhdi_file(files, *parent_file, chain, depth + 1, problem);
    if (parent == nullptr) return refuse(problem);
    chain.parents.push_back(parent);
    if (libvhdi_file_set_parent_file(file, parent, &error) != 1) {
      return refuse(error_text(error, libvhdi_error_sprint, libvhdi_error_free));
    }
  }
  return file;
}

OpenedImage open_vhdi(const std::shared_ptr<ImageFolder>& files) {
  VhdiChain chain;
  std::string problem;
  chain.file = open_vhdi_file(*files, files->image(), chain, 0, problem);
  size64_t size = 0;
  libvhdi_error_t* error = nullptr;
  if (chain.file == nullptr) {
    chain.release();
    return {nullptr, problem};
  }
  if (libvhdi_file_get_media_size(chain.file, &size, &error) != 1) {
    chain.release();
    return {nullptr, error_text(error, libvhdi_error_sprint, libvhdi_error_free)};
  }
  return {std::make_shared<LibrarySource<libvhdi_file_t, libvhdi_error_t>>(
              files, size, chain.file, libvhdi_file_read_buffer_at_offset,
              [chain]() mutable { chain.release(); }),
          {}};
}

// A VMDK image and its parents, each with the pool of extent files it was given.
struct VmdkChain {
  struct Level {
    libvmdk_handle_t* handle = nullptr;
    libbfio_pool_t* pool = nullptr;
  };
  std::vector<Level> levels;  // the image first, then its parent, ...
  void release() {
    for (Level& l : levels) {
      if (l.handle) {
        libvmdk_handle_close(l.handle, nullptr);
        libvmdk_handle_free(&l.handle, nullptr);
      }
      if (l.pool) {
        libbfio_pool_close_all(l.pool, nullptr);
        libbfio_pool_free(&l.pool, nullptr);
      }
    }
    levels.clear();
  }
};

// Opens the extent files a VMDK descriptor names, each the checked way, into a pool for
// libvmdk (the extents in the descriptor's order). A monolithic sparse image (the descriptor
// inside its one extent) is its own extent, whatever name it was given since.
libbfio_pool_t* open_vmdk_extents(ImageFolder& files, const ImageFile& image,
                                  libvmdk_handle_t* handle, std::string& problem) {
  int count = 0;
  if (libvmdk_handle_get_number_of_extents(handle, &count, nullptr) != 1 || count <= 0) {
    problem = "the descriptor names no extent";
    return nullptr;
  }
  if (count > max_segments) {
    problem = "too many extents";
    return nullptr;
  }
  const bool self_contained = count == 1 && starts_with(head_of_file(image, 4), "KDMV");
  libbfio_pool_t* pool = nullptr;
  if (libbfio_pool_initialize(&pool, 0, 0, nullptr) != 1) {
    problem = "cannot be read";
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    libvmdk_extent_descriptor_t* extent = nullptr;
    if (libvmdk_handle_get_extent_descriptor(handle, i, &extent, nullptr) != 1) {
      problem = "extent " + std::to_string(i + 1) + " cannot be read";
      break;
    }
    const std::string name = stored_name<libvmdk_extent_descriptor_t, libvmdk_error_t>(
        extent, libvmdk_extent_descriptor_get_utf8_filename_size,
        libvmdk_extent_descriptor_get_utf8_filename);
    libvmdk_extent_descriptor_free(&extent, nullptr);
    int fd = image.fd;
    if (!self_contained) {
      if (name.empty()) {
        problem = "extent " + std::to_string(i + 1) + " has no file";
        break;
      }
      const std::optional<ImageFile> file = files.open_named(name, "extent", problem);
      if (!file) break;
      fd = file->fd;
    }
    const std::string library_name = ImageFolder::library_name(fd);
    libbfio_handle_t* bfio = nullptr;
    int entry = 0;
    if (libbfio_file_initialize(&bfio, nullptr) != 1 ||
        libbfio_file_set_name(bfio, library_name.c_str(), library_name.size(), nullptr) != 1 ||
        libbfio_pool_append_handle(pool, &entry, bfio, LIBBFIO_OPEN_READ, nullptr) != 1) {
      if (bfio) libbfio_handle_free(&bfio, nullptr);
      problem = "extent " + std::to_string(i + 1) + " cannot be read";
      break;
    }
  }
  if (!problem.empty()) {
    libbfio_pool_free(&pool, nullptr);
    return nullptr;
  }
  return pool;
}

libvmdk_handle_t* open_vmdk_file(ImageFolder& files, const ImageFile& image, VmdkChain& chain,
                                 int depth, std::string& problem) {
  libvmdk_error_t* error = nullptr;
  VmdkChain::Level level;
  const std::string name = ImageFolder::library_name(image.fd);
  if (libvmdk_handle_initialize(&level.handle, &error) != 1 ||
      libvmdk_handle_open(level.handle, name.c_str(), libvmdk_get_access_flags_read(), &error) !=
          1) {
    if (level.handle) libvmdk_handle_free(&level.handle, nullptr);
    problem = error_text(error, libvmdk_error_sprint, libvmdk_error_free);
    return nullptr;
  }
  chain.levels.push_back(level);
  VmdkChain::Level& here = chain.levels.back();
  here.pool = open_vmdk_extents(files, image, here.handle, problem);
  if (here.pool == nullptr) return nullptr;
  if (libvmdk_handle_open_extent_data_files_file_io_pool(here.handle, here.pool, &error) != 1) {
    problem = error_text(error, libvmdk_error_sprint, libvmdk_error_free);
    return nullptr;
  }
  libvmdk_handle_t* handle = here.handle;
  const std::string parent_name = stored_name<libvmdk_handle_t, libvmdk_error_t>(
      handle, libvmdk_handle_get_utf8_parent_filename_size,
      libvmdk_handle_get_utf8_parent_filename);
  if (!parent_name.empty()) {
    if (depth >= max_parents) {
      problem = "a differencing image with too many parent images";
      return nullptr;
    }
    const std::optional<ImageFile> parent_file =
        files.open_named(parent_name, "parent image", problem);
    if (!parent_file) return nullptr;
    libvmdk_handle_t* parent = open_vmdk_file(files, *parent_file, chain, depth + 1, problem);
    if (parent == nullptr) return nullptr;
    if (libvmdk_handle_set_parent_handle(handle, parent, &error) != 1) {
      problem = error_text(error, libvmdk_error_sprint, libvmdk_error_free);
      return nullptr;
    }
  }
  return handle;
}

OpenedImage open_vmdk(const std::shared_ptr<ImageFolder>& files) {
  VmdkChain chain;
  std::string problem;
  libvmdk_handle_t* handle = open_vmdk_file(*files, files->image(), chain, 0, problem);
  size64_t size = 0;
  libvmdk_error_t* error = nullptr;
  if (handle == nullptr) {
    chain.release();
    return {nullptr, problem};
  }
  if (libvmdk_handle_get_media_size(handle, &size, &error) != 1) {
    chain.release();
    return {nullptr, error_text(error, libvmdk_error_sprint, libvmdk_error_free)};
  }
  return {std::make_shared<LibrarySource<libvmdk_handle_t, libvmdk_error_t>>(
              files, size, handle, libvmdk_handle_read_buffer_at_offset,
              [chain]() mutable { chain.release(); }),
          {}};
}

// A QCOW image and the backing files it is read over.
struct QcowChain {
  libqcow_file_t* file = nullptr;
  std::vector<libqcow_file_t*> parents;
  void release() {
    if (file) {
      libqcow_file_close(file, nullptr);
      libqcow_file_free(&file, nullptr);
    }
    // Each backing file after the image that reads through it, nearest first.
    for (auto p = parents.rbegin(); p != parents.rend(); ++p) {
      libqcow_file_close(*p, nullptr);
      libqcow_file_free(&*p, nullptr);
    }
    parents.clear();
  }
};

libqcow_file_t* open_qcow_file(ImageFolder& files, const ImageFile& image, QcowChain& chain,
                               int depth, std::string& problem) {
  libqcow_error_t* error = nullptr;
  libqcow_file_t* file = nullptr;
  const std::string name = ImageFolder::library_name(image.fd);
  if (libqcow_file_initialize(&file, &error) != 1 ||
      libqcow_file_open(file, name.c_str(), libqcow_get_access_flags_read(), &error) != 1) {
    if (file) libqcow_file_free(&file, nullptr);
    problem = error_text(error, libqcow_error_sprint, libqcow_error_free);
    return nullptr;
  }
  // An image with a backing file holds only what changed since it: without its backing file
  // the rest would read as zeros.
  const std::string backing = stored_name<libqcow_file_t, libqcow_error_t>(
      file, libqcow_file_get_utf8_backing_filename_size, libqcow_file_get_utf8_backing_filename);
  if (!backing.empty()) {
    const auto refuse = [&](const std::string& why) -> libqcow_file_t* {
      libqcow_file_close(file, nullptr);
      libqcow_file_free(&file, nullptr);
      problem = why;
      return nullptr;
    };
    if (depth >= max_parents) return refuse("an image with too many backing files");
    const std::optional<ImageFile> parent_file = files.open_named(backing, "backing file", problem);
    if (!parent_file) return refuse(problem);
    if (!starts_with(head_of_file(*parent_file, 4), std::string_view("QFI\xFB", 4))) {
      return refuse("backing file \"" + backing + "\" is not a QCOW image");
    }
    libqcow_file_t* parent = open_qcow_file(files, *parent_file, chain, depth + 1, problem);
    if (parent == nullptr) return refuse(problem);
    chain.parents.push_back(parent);
    if (libqcow_file_set_parent_file(file, parent, &error) != 1) {
      return refuse(error_text(error, libqcow_error_sprint, libqcow_error_free));
    }
  }
  return file;
}

OpenedImage open_qcow(const std::shared_ptr<ImageFolder>& files) {
  QcowChain chain;
  std::string problem;
  chain.file = open_qcow_file(*files, files->image(), chain, 0, problem);
  size64_t size = 0;
  libqcow_error_t* error = nullptr;
  if (chain.file == nullptr) {
    chain.release();
    return {nullptr, problem};
  }
  if (libqcow_file_get_media_size(chain.file, &size, &error) != 1) {
    chain.release();
    return {nullptr, error_text(error, libqcow_error_sprint, libqcow_error_free)};
  }
  return {std::make_shared<LibrarySource<libqcow_file_t, libqcow_error_t>>(
              files, size, chain.file, libqcow_file_read_buffer_at_offset,
              [chain]() mutable { chain.release(); }),
          {}};
}

}  // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::raw:
      return "raw";
    case ImageFormat::split_raw:
      return "split raw";
    case ImageFormat::ewf:
      return "EWF";
    case ImageFormat::vhd:
      return "VHD";
    case ImageFormat::vhdx:
      return "VHDX";
    case ImageFormat::vmdk:
      return "VMDK";
    case ImageFormat::qcow:
      return "QCOW";
  }
  return "raw";
}

ImageFormat detect_image_format(const std::string& path) {
  if (!regular_file(path)) return ImageFormat::raw;
  const std::vector<std::uint8_t> head = head_of(path, 64);
  if (starts_with(head, std::string_view("EVF\x09\x0D\x0A\xFF\x00", 8)) ||
      starts_with(head, std::string_view("LVF\x09\x0D\x0A\xFF\x00", 8))) {
    return ImageFormat::ewf;
  }
  if (starts_with(head, "vhdxfile")) return ImageFormat::vhdx;
  if (starts_with(head, "conectix") || vhd_footer_at_end(path)) return ImageFormat::vhd;
  if (starts_with(head, "KDMV") || starts_with(head, "# Disk DescriptorFile")) {
    return ImageFormat::vmdk;
  }
  if (starts_with(head, std::string_view("QFI\xFB", 4))) return ImageFormat::qcow;
  // Whatever stands at the second segment's name makes the image split raw: a link or a FIFO
  // there is refused when the image is opened, never silently left out.
  struct stat second {};
  if (path.size() > 4 && path.ends_with(".001") &&
      ::lstat(segment_name(path, 2).c_str(), &second) == 0) {
    return ImageFormat::split_raw;
  }
  return ImageFormat::raw;
}

OpenedImage open_image(const std::string& path, ImageFormat format) {
  if (format == ImageFormat::raw) return {nullptr, "not an image format"};
  std::string problem;
  std::shared_ptr<ImageFolder> files = ImageFolder::open(path, problem);
  if (!files) return {nullptr, problem};
  switch (format) {
    case ImageFormat::split_raw:
      return open_split_raw(files);
    case ImageFormat::ewf:
      return open_ewf(files);
    case ImageFormat::vhd:
    case ImageFormat::vhdx:
      return open_vhdi(files);
    case ImageFormat::vmdk:
      return open_vmdk(files);
    case ImageFormat::qcow:
      return open_qcow(files);
    case ImageFormat::raw:
      break;
  }
  return {nullptr, "not an image format"};
}

}  // namespace fennick::volume
