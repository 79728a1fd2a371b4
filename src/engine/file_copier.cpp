// The one copy loop of every engine: extents in file order, whole clusters read through the
// opened volume, each write cut at the file's size.
#include "engine/file_copier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/run_progress.h"
#include "engine/unreadable_bytes.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"

namespace fennick::engine {

namespace {

constexpr std::int64_t progress_every_clusters = 500;

class Copier {
 public:
  Copier(OpenedVolume& volume, output::OutputFile& out, const std::string& path,
         run::RunControl& run, messages::StatusChannel& channel, RecoveryResult& result)
      : volume_(volume), out_(out), path_(path), run_(run), channel_(channel), result_(result) {}

  void log_error(const std::string& reason) {
    channel_.log(channel_.text(messages::error_prefix) + reason);
  }

  // Copies the content up to its size; false after logging when the file cannot be made
  // whole or the output cannot take it. A stop ends the copy early with true.
  bool copy(FileContent& content);

  UnreadableBytes unreadable;  // bytes of the file the medium could not deliver
  UnreadableBytes damaged;     // bytes of compressed units that did not decode

 private:
  // Lets the user interface run, then writes count bytes (null: a hole of zeros, which takes
  // neither time nor room in the destination); a failure is logged.
  bool put(const std::uint8_t* bytes, std::int64_t count);
  bool copy_clusters(const Extent& extent);
  bool copy_unit(const Extent& extent);
  // Reads one cluster into buffer_; false after logging when the medium has gone. A cluster
  // that cannot be read otherwise (past the end of a cut image) is zeros, with one line for
  // each stretch of such clusters, and *missing is set.
  bool read_cluster(std::int64_t cluster, std::int64_t position, std::uint8_t* into,
                    std::vector<volume::ByteStretch>& stretches, bool* missing);
  void count_clusters(std::int64_t n);
  std::int64_t left() const { return size_ - written_; }

  OpenedVolume& volume_;
  output::OutputFile& out_;
  const std::string& path_;
  run::RunControl& run_;
  messages::StatusChannel& channel_;
  RecoveryResult& result_;
  std::int64_t cluster_bytes_ = 0;
  std::int64_t size_ = 0;
  std::int64_t written_ = 0;
  std::int64_t clusters_done_ = 0;
  bool in_unreadable_stretch_ = false;
  std::vector<std::uint8_t> buffer_;
};

bool Copier::put(const std::uint8_t* bytes, std::int64_t count) {
  run_.pump_events();
  if (count <= 0) return true;
  if (!(bytes ? out_.write_all(bytes, static_cast<std::size_t>(count)) : out_.skip(count))) {
    const int error = errno;
    result_.destination_full = out_.out_of_room() || error == ENOSPC;
    log_error(channel_.text(messages::cannot_write) + path_ + ": " + std::strerror(error));
    return false;
  }
  written_ += count;
  result_.bytes_written = written_;
  run_.work_done += count;
  return true;
}

void Copier::count_clusters(std::int64_t n) {
  const std::int64_t before = clusters_done_ / progress_every_clusters;
  clusters_done_ += n;
  if (clusters_done_ / progress_every_clusters != before) show_run_progress(run_, channel_);
}

bool Copier::read_cluster(std::int64_t cluster, std::int64_t position, std::uint8_t* into,
                          std::vector<volume::ByteStretch>& stretches, bool* missing) {
  *missing = false;
  if (volume_.read(position, {into, static_cast<std::size_t>(cluster_bytes_)}, stretches)) {
    in_unreadable_stretch_ = false;
    return true;
  }
  if (run_.source_lost()) {
    log_error(channel_.text(messages::cannot_read_cluster) + std::to_string(cluster) + ": " +
              path_);
    return false;
  }
  if (!in_unreadable_stretch_) {
    log_error(channel_.text(messages::clusters_left_as_zeros) + std::to_string(cluster) + ": " +
              path_);
  }
  in_unreadable_stretch_ = true;
  std::fill(into, into + cluster_bytes_, std::uint8_t{0});
  *missing = true;
  return true;
}

bool Copier::copy_clusters(const Extent& extent) {
  if (extent.pieces.empty()) return true;
  const ClusterPiece& piece = extent.pieces.front();
  const std::int64_t start = written_;
  const std::int64_t stored = extent.stored_bytes < 0 ? extent.bytes : extent.stored_bytes;
  for (std::int64_t i = 0; i < piece.count && left() > 0 && !run_.stop_requested(); ++i) {
    const std::int64_t n = std::min(cluster_bytes_, left());
    const std::int64_t into_extent = written_ - start;
    // Past the valid data the file reads as zeros, whatever the cluster holds.
    if (into_extent >= stored) {
      if (!put(nullptr, n)) return false;
      count_clusters(1);
      continue;
    }
    const std::int64_t position = piece.position + i * cluster_bytes_;
    std::vector<volume::ByteStretch> stretches;
    bool missing = false;
    if (!read_cluster(piece.first + i, position, buffer_.data(), stretches, &missing)) {
      return false;
    }
    if (missing) {
      // Left as a hole: zeros that take no room in the destination.
      unreadable.add(written_, n);
      if (!put(nullptr, n)) return false;
    } else {
      unreadable.add_from_volume(stretches, position, written_, std::min(size_, start + stored));
      const std::int64_t kept = std::clamp<std::int64_t>(stored - into_extent, 0, n);
      std::fill(buffer_.begin() + kept, buffer_.begin() + n, std::uint8_t{0});
      if (!put(buffer_.data(), n)) return false;
    }
    count_clusters(1);
  }
  return true;
}

bool Copier::copy_unit(const Extent& extent) {
  const std::int64_t start = written_;
  const std::int64_t unit_end = std::min(start + extent.bytes, size_);
  std::vector<std::uint8_t> stored;
  // From where on the unit's stored bytes could not all be read: what it decodes to is
  // unknown from there to its end.
  std::int64_t doubtful_from = -1;
  std::int64_t index = 0;
  for (const ClusterPiece& piece : extent.pieces) {
    for (std::int64_t i = 0; i < piece.count; ++i, ++index) {
      run_.pump_events();
      stored.resize(stored.size() + static_cast<std::size_t>(cluster_bytes_));
      std::uint8_t* into = stored.data() + stored.size() - cluster_bytes_;
      std::vector<volume::ByteStretch> stretches;
      bool missing = false;
      if (!read_cluster(piece.first + i, piece.position + i * cluster_bytes_, into, stretches,
                        &missing)) {
        return false;
      }
      if ((missing || !stretches.empty()) && doubtful_from < 0) {
        doubtful_from = start + index * cluster_bytes_;
      }
    }
  }
  if (doubtful_from >= 0 && unit_end > doubtful_from) {
    unreadable.add(doubtful_from, unit_end - doubtful_from);
  }
  std::vector<std::uint8_t> unit(static_cast<std::size_t>(extent.bytes), 0);
  const UnitDecoding decoding = volume_.decode_unit(stored, unit);
  if (!decoding.whole) {
    // What the unit decoded to before the damage is kept; the rest of it is zeros, and the
    // file is told as damaged with those bytes named.
    const std::int64_t first = start + decoding.produced;
    if (unit_end > first) damaged.add(first, unit_end - first);
  }
  if (!put(unit.data(), std::min(extent.bytes, left()))) return false;
  count_clusters(index);
  return true;
}

bool Copier::copy(FileContent& content) {
  size_ = std::max<std::int64_t>(content.size, 0);
  cluster_bytes_ = volume_.cluster_bytes();
  buffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(cluster_bytes_, 0)), 0);
  while (left() > 0 && !run_.stop_requested()) {
    Extent extent;
    std::string reason;
    switch (content.walk->next(extent, reason)) {
      case WalkStep::end:
        // No cluster of the volume is left to take the rest from: the file is not whole.
        log_error(channel_.text(messages::file_not_whole) + std::to_string(written_) +
                  channel_.text(messages::file_not_whole_size) + std::to_string(size_) + ": " +
                  path_);
        return false;
      case WalkStep::broken:
        log_error(reason + ": " + path_);
        return false;
      case WalkStep::extent:
        break;
    }
    bool ok = true;
    switch (extent.kind) {
      case ExtentKind::zeros:
        in_unreadable_stretch_ = false;
        ok = put(nullptr, std::min(extent.bytes, left()));
        if (cluster_bytes_ > 0) count_clusters(extent.bytes / cluster_bytes_);
        break;
      case ExtentKind::resident:
        ok = put(extent.resident.data(),
                 std::min(static_cast<std::int64_t>(extent.resident.size()), left()));
        break;
      case ExtentKind::clusters:
        ok = copy_clusters(extent);
        break;
      case ExtentKind::compressed_unit:
        ok = copy_unit(extent);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

RecoveryResult copy_found_file(OpenedVolume& volume, const catalogue::FoundFile& record,
                               output::OutputFile& out, const std::string& output_path,
                               run::RunControl& run, messages::StatusChannel& channel) {
  RecoveryResult result;
  result.output_created = true;
  Copier copier(volume, out, output_path, run, channel, result);
  bool copied = false;
  std::int64_t size = 0;
  if (!volume.problem().empty()) {
    copier.log_error(volume.problem() + ": " + output_path);
  } else {
    FileContent content = volume.content_of(record);
    size = content.size;
    if (!content.walk) {
      copier.log_error(content.reason + ": " + output_path);
    } else if (!out.reserve(content.most_bytes)) {
      result.destination_full = true;
    } else {
      copied = copier.copy(content);
    }
  }
  // A full disk may show only when the last buffered bytes are flushed at close.
  if (!out.close() && copied) {
    const int error = errno;
    result.destination_full = error == ENOSPC;
    copier.log_error(channel.text(messages::cannot_write) + output_path + ": " +
                     std::strerror(error));
    copied = false;
  }
  if (!copied) {
    result.failed = true;
    return result;
  }
  // A stop that came after the last byte cut nothing short.
  result.stopped = run.stop_requested() && result.bytes_written < size;
  result.zero_ranges = copier.unreadable.ranges();
  result.damaged_ranges = copier.damaged.ranges();
  finish_recovery(result, record, output_path, channel);
  return result;
}

}  // namespace fennick::engine
