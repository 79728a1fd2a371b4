// A FAT volume opened for recovery, and where a found file's content presumably lies: the
// first cluster, then the free clusters above it in ascending order (skipping clusters in use
// now) until the recorded size is reached. The deletion cleared the file's FAT chain, and the
// clusters a file took were the free ones of its time.
#include <algorithm>
#include <optional>

#include "engine/read_problems.h"
#include "fat/fat_engine.h"
#include "fat/fat_layout.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"

namespace fennick::fat {

namespace {

class FatOpenedVolume final : public engine::OpenedVolume {
 public:
  FatOpenedVolume(const volume::Volume& volume, run::RunControl& run,
                  messages::StatusChannel& channel);

  const std::string& problem() const override { return problem_; }
  std::int64_t cluster_bytes() const override { return layout_.cluster_bytes(); }
  engine::FileContent content_of(const catalogue::FoundFile& record) override;
  bool read(std::int64_t position, std::span<std::uint8_t> into,
            std::vector<volume::ByteStretch>& unreadable) override {
    // Clusters past the end of the source (a cut image) are not asked of the reader, whose
    // window would take each for a damaged fill and say so.
    if (volume_bytes_ > 0 && position + static_cast<std::int64_t>(into.size()) > volume_bytes_) {
      return false;
    }
    volume::SectorReader& reader = wide_reader_ ? *wide_reader_ : *main_reader_;
    const auto count = static_cast<std::uint32_t>(into.size());
    return reader.read_salvaging(count, into.data(), position, unreadable) == count;
  }

  messages::StatusChannel& channel;
  FatLayout layout_;
  std::optional<volume::SectorReader> fat_reader_;
  // What the FAT told about free clusters, kept for the run's later files so that they do
  // not read and test the same stretches of clusters in use again.
  FreeClusterMap known_free_;

 private:
  std::string problem_;
  std::int64_t volume_bytes_ = 0;
  std::optional<volume::SectorReader> main_reader_;
  std::optional<volume::SectorReader> wide_reader_;
};

FatOpenedVolume::FatOpenedVolume(const volume::Volume& volume, run::RunControl& run,
                                 messages::StatusChannel& channel)
    : channel(channel), volume_bytes_(volume.source ? volume.source->size_bytes() : 0) {
  const volume::ReadProblemHandler problems = engine::report_to(channel, run);
  main_reader_.emplace(volume.source, volume::reader_sectors, problems);
  if (main_reader_->error != 0) {
    problem_ = channel.text(messages::volume_unreadable);
    return;
  }
  const BootSector boot = load_boot_sector(*main_reader_);
  layout_ = make_layout(boot, volume.kind, volume.total_bytes);
  if (!layout_.usable()) {
    problem_ = channel.text(messages::unusable_cluster_size);
    return;
  }
  // A whole cluster fits one read: the window holds at least one cluster.
  const auto cluster_sectors = static_cast<std::uint64_t>(
      (layout_.cluster_bytes() + volume::sector_bytes - 1) / volume::sector_bytes);
  if (cluster_sectors > volume::reader_sectors && cluster_sectors <= 0xFFFF) {
    wide_reader_.emplace(volume.source, static_cast<std::uint16_t>(cluster_sectors), problems);
    if (wide_reader_->error != 0) wide_reader_.reset();
  }
  // The free-cluster search walks the FAT upward past every cluster in use; on a full volume
  // that is thousands of entries per cluster recovered, so its reader gets the large window
  // rather than the two-sector one (same entries, far fewer fills).
  fat_reader_.emplace(volume.source, std::max(volume::fat_reader_sectors, volume::reader_sectors),
                      problems);
  if (fat_reader_->error != 0) problem_ = channel.text(messages::volume_unreadable);
}

// The clusters from the first on, one at a time: the next free cluster is looked up only when
// the copy needs one more.
class PresumedClusters final : public engine::ExtentWalk {
 public:
  PresumedClusters(FatOpenedVolume& volume, std::int64_t first_cluster)
      : v_(volume), current_(static_cast<std::uint64_t>(first_cluster)) {}

  engine::WalkStep next(engine::Extent& extent, std::string& reason) override {
    if (started_) {
      const auto cluster = static_cast<std::uint32_t>(current_);
      const std::uint32_t limit = v_.layout_.cluster_limit();
      std::uint32_t next = 0;
      // Once no free cluster is left above some cluster, none is above any later one either:
      // the FAT is only read, so the search need not be repeated.
      if (free_clusters_left_) {
        next = next_free_cluster(*v_.fat_reader_, v_.layout_, cluster, limit, &v_.known_free_);
        free_clusters_left_ = next != 0;
      }
      // With no free cluster above, the physically next cluster is the best guess.
      if (next < 2 && std::uint64_t{cluster} + 1 < limit) next = cluster + 1;
      if (next < 2) return engine::WalkStep::end;
      current_ = next;
    }
    started_ = true;
    if (!v_.layout_.cluster_in_volume(current_)) {
      reason = v_.channel.text(messages::cluster_outside_volume) + std::to_string(current_);
      return engine::WalkStep::broken;
    }
    const auto cluster = static_cast<std::uint32_t>(current_);
    extent.kind = engine::ExtentKind::clusters;
    extent.pieces = {{cluster, 1, v_.layout_.cluster_position(cluster)}};
    extent.bytes = v_.layout_.cluster_bytes();
    return engine::WalkStep::extent;
  }

 private:
  FatOpenedVolume& v_;
  std::uint64_t current_;
  bool started_ = false;
  bool free_clusters_left_ = true;
};

engine::FileContent FatOpenedVolume::content_of(const catalogue::FoundFile& record) {
  engine::FileContent content;
  content.size = record.size;
  // The file can hold no more than the volume's data area.
  content.most_bytes = std::min<std::int64_t>(std::max<std::int64_t>(record.size, 0),
                                              layout_.cluster_count * layout_.cluster_bytes());
  content.walk = std::make_unique<PresumedClusters>(*this, record.first_cluster);
  return content;
}

}  // namespace

std::unique_ptr<engine::OpenedVolume> open_fat_for_recovery(const volume::Volume& volume,
                                                            run::RunControl& run,
                                                            messages::StatusChannel& channel) {
  return std::make_unique<FatOpenedVolume>(volume, run, channel);
}

}  // namespace fennick::fat
