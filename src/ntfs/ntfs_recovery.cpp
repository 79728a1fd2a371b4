// An NTFS volume opened for recovery (its MFT loaded once for the run), and where a found
// file's content lies: the unnamed $DATA of its MFT record, read again, resident bytes as
// they are, non-resident ones through the runs, sparse runs as zeros.
//
// A compressed attribute is read in units of 16 clusters. A unit whose stored clusters are
// followed by a sparse tail inside it was compressed: its stored clusters are decoded
// (LZNT1) into the whole unit. A unit stored in full, one the data ends inside, or one whose
// stored clusters do not begin at its start, is copied as it is.
#include <algorithm>
#include <deque>

#include "messages/message_ids.h"
#include "messages/program_texts.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_volume.h"
#include "volume/le_read.h"

namespace fennick::ntfs {

namespace {

constexpr std::int64_t unit_clusters = 16;

// The bytes of a resident value, once.
class ResidentBytes final : public engine::ExtentWalk {
 public:
  explicit ResidentBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  engine::WalkStep next(engine::Extent& extent, std::string&) override {
    if (given_) return engine::WalkStep::end;
    given_ = true;
    extent.kind = engine::ExtentKind::resident;
    extent.bytes = static_cast<std::int64_t>(bytes_.size());
    extent.resident = std::move(bytes_);
    return engine::WalkStep::extent;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool given_ = false;
};

// A non-resident attribute's clusters, VCN 0 to its last, as its runs map them.
class AttributeRuns final : public engine::ExtentWalk {
 public:
  AttributeRuns(std::vector<DataRun> runs, bool compressed, std::int64_t end_vcn,
                const Geometry& geometry, std::int64_t size, messages::StatusChannel& channel)
      : runs_(std::move(runs)),
        compressed_(compressed),
        end_vcn_(end_vcn),
        cluster_(geometry.cluster_size),
        total_clusters_(geometry.total_clusters),
        size_(size),
        channel_(channel) {}

  engine::WalkStep next(engine::Extent& extent, std::string& reason) override {
    if (!queued_.empty()) {
      extent = std::move(queued_.front());
      queued_.pop_front();
      return engine::WalkStep::extent;
    }
    if (after_queue_ != engine::WalkStep::extent) {
      reason = after_queue_reason_;
      return after_queue_;
    }
    if (vcn_ >= end_vcn_) return engine::WalkStep::end;
    const VcnMapping m = map_runs(runs_, vcn_);
    if (!m.covered) return engine::WalkStep::end;
    const std::int64_t r = std::min(m.clusters_left, end_vcn_ - vcn_);
    if (m.lcn == 0) {
      // A sparse run: a hole, whatever its claimed length (kept from overflowing).
      const std::int64_t n = std::min(r, clusters_needed());
      extent.kind = engine::ExtentKind::zeros;
      extent.bytes = n * cluster_;
      vcn_ += n;
      return engine::WalkStep::extent;
    }
    if (!in_volume(m.lcn)) return outside(m.lcn, reason);
    if (compressed_ && vcn_ % unit_clusters == 0) return unit(extent, reason);
    const std::int64_t limit =
        compressed_ ? vcn_ - vcn_ % unit_clusters + unit_clusters - vcn_ : clusters_needed();
    const std::int64_t n = std::min({r, limit, total_clusters_ - m.lcn});
    extent = stored(m.lcn, n);
    vcn_ += n;
    return engine::WalkStep::extent;
  }

 private:
  bool in_volume(std::int64_t lcn) const { return lcn > 0 && lcn < total_clusters_; }

  // A run that leaves the volume is a damaged record: nothing past it is this file's.
  engine::WalkStep outside(std::int64_t lcn, std::string& reason) const {
    reason = channel_.text(messages::cluster_outside_volume) + std::to_string(lcn);
    return engine::WalkStep::broken;
  }

  // Clusters from vcn_ on that the file's size still needs (at least one).
  std::int64_t clusters_needed() const {
    if (vcn_ > size_ / cluster_) return 1;
    return (size_ - vcn_ * cluster_) / cluster_ + 1;
  }

  engine::Extent stored(std::int64_t lcn, std::int64_t count) const {
    engine::Extent extent;
    extent.kind = engine::ExtentKind::clusters;
    extent.pieces = {{lcn, count, lcn * cluster_}};
    extent.bytes = count * cluster_;
    return extent;
  }

  // The compression unit that begins at vcn_.
  engine::WalkStep unit(engine::Extent& extent, std::string& reason) {
    const std::int64_t unit_end = vcn_ + unit_clusters;
    std::vector<engine::ClusterPiece> pieces;
    std::int64_t k = vcn_;
    std::int64_t sparse_tail = 0;
    engine::WalkStep ended = engine::WalkStep::extent;
    std::string why;
    while (k < unit_end && k < end_vcn_) {
      const VcnMapping m = map_runs(runs_, k);
      if (!m.covered) {
        ended = engine::WalkStep::end;
        break;
      }
      if (m.lcn == 0) {
        sparse_tail = std::min(m.clusters_left, end_vcn_ - k);
        break;
      }
      if (!in_volume(m.lcn)) {
        ended = outside(m.lcn, why);
        break;
      }
      const std::int64_t take =
          std::min({m.clusters_left, unit_end - k, end_vcn_ - k, total_clusters_ - m.lcn});
      pieces.push_back({m.lcn, take, m.lcn * cluster_});
      k += take;
    }
    if (sparse_tail > 0 && k > vcn_) {
      extent.kind = engine::ExtentKind::compressed_unit;
      extent.pieces = std::move(pieces);
      extent.bytes = unit_clusters * cluster_;
      vcn_ = k + std::min(sparse_tail, unit_end - k);
      return engine::WalkStep::extent;
    }
    // Stored as it is: its clusters, then whatever ended the unit.
    for (const engine::ClusterPiece& piece : pieces)
      queued_.push_back(stored(piece.first, piece.count));
    vcn_ = k;
    after_queue_ = ended;
    after_queue_reason_ = why;
    return next(extent, reason);
  }

  std::vector<DataRun> runs_;
  bool compressed_;
  std::int64_t end_vcn_;
  std::int64_t cluster_;
  std::int64_t total_clusters_;
  std::int64_t size_;
  messages::StatusChannel& channel_;
  std::int64_t vcn_ = 0;
  std::deque<engine::Extent> queued_;
  engine::WalkStep after_queue_ = engine::WalkStep::extent;
  std::string after_queue_reason_;
};

// The most bytes the output of non-resident data can take: the clusters stored inside the
// volume (a compressed cluster may decode to a whole unit), never more than the size.
std::int64_t bytes_to_store(std::span<const DataRun> runs, const Geometry& geometry,
                            bool compressed, std::int64_t size) {
  std::int64_t clusters = 0;
  for (const DataRun& run : runs) {
    if (run.lcn == 0 || run.lcn >= geometry.total_clusters || run.length <= 0) continue;
    clusters += std::min(run.length, geometry.total_clusters - run.lcn);
    if (clusters >= geometry.total_clusters) break;
  }
  const std::int64_t per_cluster = geometry.cluster_size * (compressed ? unit_clusters : 1);
  if (per_cluster <= 0) return size;
  return clusters > size / per_cluster ? size : std::min(size, clusters * per_cluster);
}

class NtfsOpenedVolume final : public engine::OpenedVolume {
 public:
  NtfsOpenedVolume(const volume::Volume& volume, run::RunControl& run,
                   messages::StatusChannel& channel)
      : channel_(channel) {
    if (!open_ntfs_volume(v_, volume, channel, run)) {
      problem_ = channel.text(messages::volume_unreadable);
    } else if (!load_mft(v_)) {
      channel.out_text("Cannot load MFT", messages::DialogKind::error, true);
      problem_ = channel.text(messages::volume_unreadable);
    }
  }

  const std::string& problem() const override { return problem_; }
  std::int64_t cluster_bytes() const override { return v_.geometry.cluster_size; }

  engine::FileContent content_of(const catalogue::FoundFile& record) override {
    engine::FileContent content;
    const std::optional<FileRecord> file = record_of(record);
    if (!file) {
      content.reason =
          channel_.text(messages::mft_record_unreadable) + std::to_string(record.record_no);
      return content;
    }
    const ConstBytes bytes(file->bytes);
    const auto data = find_attribute(bytes, type_data);
    if (!data) {
      content.reason =
          channel_.text(messages::mft_record_without_data) + std::to_string(record.record_no);
      return content;
    }
    content.size = std::max<std::int64_t>(record.size, 0);
    if (!attr_is_non_resident(bytes, *data)) {
      std::vector<std::uint8_t> value_bytes;
      if (const auto value = attr_value(bytes, *data)) {
        value_bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(value->offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(value->offset) +
                               static_cast<std::ptrdiff_t>(value->length));
        content.size = static_cast<std::int64_t>(value_bytes.size());
      }
      content.most_bytes = content.size;
      content.walk = std::make_unique<ResidentBytes>(std::move(value_bytes));
      return content;
    }
    const bool compressed = (attr_flags_of(bytes, *data) & attr_flag_compressed) != 0;
    std::vector<DataRun> runs = attribute_runs(bytes, *data);
    content.most_bytes = bytes_to_store(runs, v_.geometry, compressed, content.size);
    const std::int64_t last_vcn = attr_last_vcn_of(bytes, *data);
    const std::int64_t end_vcn =
        last_vcn < 0 || last_vcn == std::numeric_limits<std::int64_t>::max() ? 0 : last_vcn + 1;
    content.walk = std::make_unique<AttributeRuns>(std::move(runs), compressed, end_vcn,
                                                   v_.geometry, content.size, channel_);
    return content;
  }

  bool read(std::int64_t position, std::span<std::uint8_t> into,
            std::vector<volume::ByteStretch>& unreadable) override {
    const std::int64_t sector = v_.geometry.bytes_per_sector;
    if (sector <= 0 || position % sector != 0) return false;
    return read_volume_sectors(v_, into, position / sector, nullptr, &unreadable);
  }

  engine::UnitDecoding decode_unit(std::span<const std::uint8_t> stored,
                                   std::span<std::uint8_t> unit) override {
    const Lznt1Result result = lznt1_decompress(stored, unit);
    const bool damaged =
        result.status == Lznt1Status::truncated || result.status == Lznt1Status::corrupt;
    return {static_cast<std::int64_t>(result.produced), !damaged};
  }

 private:
  // A record the deep scan found outside the MFT is read at its place; it must still be the
  // record of the number it had then.
  std::optional<FileRecord> record_of(const catalogue::FoundFile& record) {
    if (!record.found_by_deep_scan) return read_file_record(v_, record.record_no);
    std::optional<FileRecord> file = read_record_at(v_, record.entry_cluster, record.entry_offset);
    if (file && record.record_no >= 0 &&
        (volume::le16_or0(file->bytes, rec_usa_offset) < usa_offset_with_record_number ||
         volume::le32_or0(file->bytes, rec_record_number) !=
             static_cast<std::uint32_t>(record.record_no))) {
      file.reset();
    }
    return file;
  }

  messages::StatusChannel& channel_;
  NtfsVolume v_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<engine::OpenedVolume> open_ntfs_for_recovery(const volume::Volume& volume,
                                                             run::RunControl& run,
                                                             messages::StatusChannel& channel) {
  return std::make_unique<NtfsOpenedVolume>(volume, run, channel);
}

}  // namespace fennick::ntfs
