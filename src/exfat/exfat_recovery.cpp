// An exFAT volume opened for recovery, and where a found file's content lies: its entry set
// is read again for the valid data length and the FAT-chain flag, then its clusters
// (contiguous or the FAT chain, exfat_file_clusters.h) give the content up to the recorded
// size, with zeros past the valid data length.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "exfat/exfat_engine.h"
#include "exfat/exfat_file_clusters.h"
#include "exfat/exfat_volume.h"

namespace fennick::exfat {

namespace {

// The set as the scan saw it, read again; when it no longer describes the record (changed
// since, or unreadable), what the record holds, taken as contiguous and wholly valid.
EntrySet set_of(ExfatVolume& v, const catalogue::FoundFile& record) {
  const ExfatVolume::SetBytes read = v.read_set(
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(record.entry_cluster, 0, UINT32_MAX)),
      static_cast<std::uint32_t>(std::max(record.entry_offset, 0)),
      (record.entry_flags & entry_in_contiguous_directory) != 0);
  if (auto set = decode_entry_set(read.bytes);
      set && set->first_cluster == static_cast<std::uint64_t>(record.first_cluster) &&
      set->data_length == static_cast<std::uint64_t>(record.size)) {
    return *set;
  }
  EntrySet set;
  set.first_cluster =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(record.first_cluster, 0, UINT32_MAX));
  set.data_length = static_cast<std::uint64_t>(std::max<std::int64_t>(record.size, 0));
  set.valid_data_length = set.data_length;
  set.no_fat_chain = true;
  return set;
}

// The set's clusters one at a time; those wholly past the valid data length read as zeros.
class SetClusters final : public engine::ExtentWalk {
 public:
  SetClusters(ExfatVolume& v, const EntrySet& set)
      : v_(v),
        clusters_(v, set),
        valid_(static_cast<std::int64_t>(std::min(set.valid_data_length, set.data_length))) {}

  engine::WalkStep next(engine::Extent& extent, std::string&) override {
    const auto cluster = clusters_.next();
    if (!cluster) return engine::WalkStep::end;
    const std::int64_t cluster_bytes = v_.layout.cluster_bytes();
    extent.bytes = cluster_bytes;
    if (offset_ >= valid_) {
      extent.kind = engine::ExtentKind::zeros;
    } else {
      extent.kind = engine::ExtentKind::clusters;
      extent.pieces = {{*cluster, 1, v_.layout.cluster_position(*cluster)}};
      extent.stored_bytes = std::min(cluster_bytes, valid_ - offset_);
    }
    offset_ += cluster_bytes;
    return engine::WalkStep::extent;
  }

 private:
  ExfatVolume& v_;
  FileClusters clusters_;
  std::int64_t valid_;
  std::int64_t offset_ = 0;
};

class ExfatOpenedVolume final : public engine::OpenedVolume {
 public:
  ExfatOpenedVolume(const volume::Volume& volume, run::RunControl& run,
                    messages::StatusChannel& channel)
      : v_(volume, channel, run) {}

  const std::string& problem() const override { return v_.problem; }
  std::int64_t cluster_bytes() const override { return v_.layout.cluster_bytes(); }

  engine::FileContent content_of(const catalogue::FoundFile& record) override {
    engine::FileContent content;
    const EntrySet set = set_of(v_, record);
    content.size = static_cast<std::int64_t>(set.data_length);
    // The file can hold no more than the cluster heap.
    const auto heap_bytes = static_cast<std::int64_t>(std::uint64_t{v_.layout.cluster_count}) *
                            v_.layout.cluster_bytes();
    content.most_bytes = std::min<std::int64_t>(std::max<std::int64_t>(record.size, 0), heap_bytes);
    content.walk = std::make_unique<SetClusters>(v_, set);
    return content;
  }

  bool read(std::int64_t position, std::span<std::uint8_t> into,
            std::vector<volume::ByteStretch>& unreadable) override {
    const auto count = static_cast<std::uint32_t>(into.size());
    return v_.reader->read_salvaging(count, into.data(), position, unreadable) == count;
  }

 private:
  ExfatVolume v_;
};

}  // namespace

std::unique_ptr<engine::OpenedVolume> open_exfat_for_recovery(const volume::Volume& volume,
                                                              run::RunControl& run,
                                                              messages::StatusChannel& channel) {
  return std::make_unique<ExfatOpenedVolume>(volume, run, channel);
}

}  // namespace fennick::exfat
