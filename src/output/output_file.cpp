// Output files of recoveries.
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace fennick::output {

namespace {

// Bytes gathered before one write; a recovery otherwise writes once per cluster.
constexpr std::size_t buffer_bytes = 1 << 20;

// Partial writes are continued and EINTR retried; a write of zero bytes becomes EIO so the loop
// cannot spin forever.
bool write_raw(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::start(int fd) {
  fd_ = fd;
  hash_.reset();
  digest_.clear();
  position_ = 0;
  end_ = 0;
  written_end_ = 0;
  stored_ = 0;
  out_of_room_ = false;
  pending_.clear();
  // With no figures from the file system the room stays at the largest value, i.e. no limit.
  room_ = std::numeric_limits<std::int64_t>::max();
  struct statvfs fs {};
  // Blocks a process without the file system's reserve may use; what a full disk leaves to
  // the rest of the machine stays untouched.
  if (fd_ >= 0 && ::fstatvfs(fd_, &fs) == 0 && fs.f_frsize > 0) {
    const auto blocks = static_cast<std::uint64_t>(fs.f_bavail);
    const auto block = static_cast<std::uint64_t>(fs.f_frsize);
    // Some file systems (FUSE ones among them) report no figures at all: no limit is known.
    if (fs.f_blocks > 0) {
      // The product is taken only when it fits: 1,000,000 free blocks of 4096 bytes give
      // 4,096,000,000 bytes.
      room_ = blocks > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / block
                  ? std::numeric_limits<std::int64_t>::max()
                  : static_cast<std::int64_t>(blocks * block);
    }
  }
}

bool OutputFile::open(const std::string& path) {
  // A previous file is closed first and its close result is dropped.
  if (fd_ >= 0) close();
  start(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  return fd_ >= 0;
}

bool OutputFile::adopt(int fd) {
  if (fd_ >= 0) close();
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  start(fd);
  return true;
}

void OutputFile::capture(std::vector<std::uint8_t>* sink, std::size_t limit) {
  if (fd_ >= 0) close();
  start(-1);
  sink_ = sink;
  sink_limit_ = limit;
  // The preview starts empty on every capture.
  if (sink_) sink_->clear();
}

bool OutputFile::write_to_sink(const std::uint8_t* bytes, std::size_t count) {
  const auto at = static_cast<std::size_t>(position_);
  // With limit 100, position 90 and 20 bytes, 10 are kept, position becomes 100 and the call fails
  // with EFBIG.
  const std::size_t fit = at >= sink_limit_ ? 0 : std::min(count, sink_limit_ - at);
  if (fit > 0) {
    if (sink_->size() < at + fit) sink_->resize(at + fit, 0);
    std::copy_n(bytes, fit, sink_->begin() + static_cast<std::ptrdiff_t>(at));
  }
  position_ += static_cast<std::int64_t>(fit);
  end_ = std::max(end_, position_);
  written_end_ = std::max(written_end_, position_);
  if (fit < count) {
    errno = EFBIG;
    return false;
  }
  return true;
}

bool OutputFile::reserve(std::int64_t bytes) {
  // Nothing reaches a disk in capture mode, so any reservation is granted.
  if (sink_) return true;
  // Bytes already written or buffered count against the room: with room 1000 and 900 stored,
  // reserving 200 fails.
  if (bytes <= room_ - stored_) return true;
  out_of_room_ = true;
  errno = ENOSPC;
  return false;
}

bool OutputFile::fits(std::size_t count) {
  // Bytes are counted as stored when accepted, before they reach the disk, so buffered bytes use
  // room too.
  if (static_cast<std::int64_t>(count) <= room_ - stored_) {
    stored_ += static_cast<std::int64_t>(count);
    return true;
  }
  out_of_room_ = true;
  errno = ENOSPC;
  return false;
}

bool OutputFile::flush() {
  if (pending_.empty()) return true;
  const bool ok = write_raw(fd_, pending_.data(), pending_.size());
  // The buffer is emptied even on failure; those bytes are not retried.
  pending_.clear();
  return ok;
}

bool OutputFile::write_all(const std::uint8_t* bytes, std::size_t count) {
  if (sink_) return write_to_sink(bytes, count);
  if (!fits(count)) return false;
  // A chunk as large as the buffer goes straight to write, after what is pending, so the order of
  // bytes holds.
  if (count >= buffer_bytes) {
    if (!flush() || !write_raw(fd_, bytes, count)) return false;
  } else {
    // Flushing first keeps the buffer at most buffer_bytes long.
    if (pending_.size() + count > buffer_bytes && !flush()) return false;
    if (pending_.capacity() < buffer_bytes) pending_.reserve(buffer_bytes);
    pending_.insert(pending_.end(), bytes, bytes + count);
  }
  // Hashed only once written or buffered, in file order.
  if (hash_) hash_->update(bytes, count);
  position_ += static_cast<std::int64_t>(count);
  end_ = std::max(end_, position_);
  written_end_ = std::max(written_end_, position_);
  return true;
}

bool OutputFile::skip(std::int64_t bytes) {
  // Negative lengths and a position past the largest off_t are refused.
  if (bytes < 0 || bytes > std::numeric_limits<off_t>::max() - position_) {
    errno = EFBIG;
    return false;
  }
  if (sink_) {
    // A hole inside what the preview keeps reads as zeros; one past it ends the preview.
    const auto at = static_cast<std::size_t>(position_);
    // Zeros fill only up to the limit; the position still moves past it, so the next write fails
    // with EFBIG.
    if (at < sink_limit_) {
      const std::size_t zeros = static_cast<std::size_t>(
          std::min<std::int64_t>(bytes, static_cast<std::int64_t>(sink_limit_ - at)));
      if (sink_->size() < at + zeros) sink_->resize(at + zeros, 0);
    }
    position_ += bytes;
    end_ = std::max(end_, position_);
    return true;
  }
  // Buffered bytes must land before the offset moves, or they would be written after the hole.
  if (!flush()) return false;
  // Seeking past the end makes no bytes; the file grows only at a later write or at close.
  if (::lseek(fd_, static_cast<off_t>(bytes), SEEK_CUR) < 0) return false;
  position_ += bytes;
  end_ = std::max(end_, position_);
  if (hash_) {
    // A hole is hashed as zeros 64 KiB at a time: 100,000 bytes give 65,536 then 34,464.
    static constexpr std::uint8_t zeros[1 << 16] = {};
    for (std::int64_t left = bytes; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof zeros));
      hash_->update(zeros, n);
      left -= static_cast<std::int64_t>(n);
    }
  }
  return true;
}

void OutputFile::hash_content() {
  // Only at position 0, so a digest always covers the whole file; called later it does nothing.
  if (position_ == 0) hash_.emplace();
}

bool OutputFile::close() {
  if (sink_) {
    // The sink ends at the file's length or the limit, whichever is smaller.
    sink_->resize(std::min(static_cast<std::size_t>(std::max<std::int64_t>(end_, 0)), sink_limit_),
                  0);
    sink_ = nullptr;
    return true;
  }
  if (fd_ < 0) return true;
  bool ok = flush();
  // A hole at the end exists only once the file is made that long.
  if (ok && written_end_ < end_) ok = ::ftruncate(fd_, static_cast<off_t>(end_)) == 0;
  // Kept so the close below cannot hide the error of the flush or ftruncate.
  const int saved = errno;
  const int rc = ::close(fd_);
  fd_ = -1;
  if (!ok) {
    errno = saved;
    hash_.reset();
    return false;
  }
  // A digest is kept only when every step, the close included, succeeded.
  if (hash_ && rc == 0) digest_ = hash_->hex();
  hash_.reset();
  return rc == 0;
}

}  // namespace fennick::output
