// The FAT scanner: the walk of every folder reachable from the root (fat_scan.cpp) and the
// deep pass over the clusters no walk reached (fat_deep_scan.cpp), sharing the folder table,
// the clusters already walked and the deep finds' cluster claims.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/deep_find_limit.h"
#include "engine/folder_table.h"
#include "engine/presumed_claims.h"
#include "engine/read_problems.h"
#include "fat/fat_directory_entry.h"
#include "fat/fat_layout.h"
#include "messages/status_channel.h"
#include "run/run_control.h"
#include "volume/sector_reader.h"
#include "volume/volume.h"

namespace fennick::fat {

// The deep scan reads the volume through a window of this many sectors (4 MiB).
constexpr std::uint16_t deep_window_sectors = 8192;
// The FAT12/FAT16 root has no cluster; its folder entry records parent 4.
constexpr std::int32_t root_parent_id = 4;
// A long name needs at most 20 entries; pieces beyond this many are not kept, so a crafted run
// of long-name entries cannot grow a name without bound.
constexpr int long_name_piece_limit = 64;

// One directory being walked: where its next entry lies.
struct DirWalk {
  bool root_region = false;  // the FAT12/FAT16 root region rather than a cluster chain
  bool deleted = false;
  std::int32_t dir_id = 0;
  std::uint32_t cluster = 0;  // current cluster of a chain
  std::int64_t offset = 0;    // within the current cluster or the root region
  bool first_entry = true;
  bool exhausted = false;  // no entry follows the one in hand
  // Deleted folders: clusters read past the first one, and whether the last one read held
  // the end marker.
  std::uint32_t extra_clusters = 0;
  bool end_seen = false;
  bool deep = false;  // reached by the deep scan, not from the root
};

// A directory holds at most 65,536 entries, so a deleted folder is not read past that.
inline std::uint32_t max_extra_clusters(const FatLayout& layout) {
  const std::int64_t per_cluster = layout.cluster_bytes() / directory_entry_bytes;
  return per_cluster <= 0 ? 0 : static_cast<std::uint32_t>(65536 / per_cluster);
}

class FatScanner {
 public:
  FatScanner(const FatLayout& layout, const volume::Volume& volume, catalogue::Catalogue& catalogue,
             run::RunControl& run, messages::StatusChannel& channel)
      : layout_(layout),
        volume_(volume),
        catalogue_(catalogue),
        run_(run),
        channel_(channel),
        chain_reader_(volume.source, volume::reader_sectors, engine::report_to(channel, run)),
        fat_reader_(volume.source, volume::reader_sectors, engine::report_to(channel, run)),
        folders_(catalogue, volume.drive_index, volume.kind, volume.drive_letter),
        used_bytes_(volume.total_bytes - volume.free_bytes),
        first_record_(catalogue.files().size()),
        deep_limit_(engine::directory_find_bound(
            static_cast<std::uint64_t>(std::max<std::int64_t>(layout.cluster_count, 0)) *
                static_cast<std::uint64_t>(std::max<std::int64_t>(layout.cluster_bytes(), 0)),
            static_cast<std::uint64_t>(std::max<std::int64_t>(layout.cluster_count, 0)),
            directory_entry_bytes)) {}

  void run(volume::SectorReader& main_reader, std::uint32_t root_cluster,
           const std::string& root_name);
  // After run(): reads the first bytes of every cluster the walk did not reach, in order, for
  // the "." and ".." entries that begin a folder, and walks each folder found from the top of
  // the chain its ".." links make; a folder no found entry names gets a made-up name under
  // "Lost folders".
  void deep_pass(volume::SectorReader& main_reader);
  // After deep_pass(): lowers the grades of its finds where the entries found beside them
  // show their presumed contiguous clusters were not theirs (engine/presumed_claims.h).
  void grade_deep_finds();

 private:
  bool read_entry(volume::SectorReader& reader, const DirWalk& w, DirEntry& entry);
  void advance(DirWalk& w);
  // Registers and queues a directory unless its cluster lies outside the volume or was walked.
  void open_directory(std::uint32_t cluster, const std::string& name, bool deleted,
                      std::int32_t parent_id, bool deep = false);
  std::int32_t lost_folders_id();
  std::int32_t lost_folders_id_ = -1;
  void walk_entry(volume::SectorReader& main_reader);
  void add_deleted_file(const DirEntry& entry, const std::string& name, const DirWalk& w,
                        std::uint32_t entry_cluster, std::int64_t entry_offset);
  // The deep walks' entries as claims on clusters: files (by catalogue index) and folders.
  std::vector<engine::ClusterClaim> deep_claims_;

  FatLayout layout_;
  const volume::Volume& volume_;
  catalogue::Catalogue& catalogue_;
  run::RunControl& run_;
  messages::StatusChannel& channel_;
  volume::SectorReader chain_reader_;
  volume::SectorReader fat_reader_;
  engine::FolderTable folders_;
  std::vector<DirWalk> stack_;
  // Whether the free cluster after a deleted folder's current one goes on with its entries;
  // moves the walk there when it does.
  bool next_continues_deleted_folder(DirWalk& w);
  bool holds_directory_entries(std::uint32_t cluster, bool& end_marker);

  // Clusters walked as part of live folders, and those read as deleted folders': kept apart,
  // so that a cluster a deleted folder once held never hides a live folder.
  std::unordered_set<std::uint32_t> live_clusters_;
  std::unordered_set<std::uint32_t> deleted_clusters_;
  // Folder path by folder id: the files of one folder share one path text, and the folder
  // list is searched once per folder rather than once per file.
  std::unordered_map<std::int32_t, catalogue::PathText> path_of_dir_;
  std::int64_t live_count_ = 0;
  std::int64_t live_bytes_ = 0;
  std::int64_t used_bytes_ = 0;
  std::size_t first_record_ = 0;  // this volume's first record in the catalogue
  // What the grades have read of the FAT, and how many files the deep walks may list.
  FreeStretches free_stretches_;
  engine::DeepFindLimit deep_limit_;
};

}  // namespace fennick::fat
