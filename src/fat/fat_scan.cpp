// The FAT deleted-entry scan: walks every directory reachable from the root, deleted folders
// included, and catalogues every deleted file and every file inside a deleted folder.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/deep_find_limit.h"
#include "engine/folder_table.h"
#include "engine/presumed_claims.h"
#include "engine/read_problems.h"
#include "fat/fat_engine.h"
#include "fat/fat_layout.h"
#include "fat/fat_scanner.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"
#include "volume/le_read.h"

namespace fennick::fat {

using volume::le16_or0;
using volume::le32_or0;
using volume::u8_or0;

bool FatScanner::read_entry(volume::SectorReader& reader, const DirWalk& w, DirEntry& entry) {
  const std::int64_t position = w.root_region ? layout_.root_region_position() + w.offset
                                              : layout_.cluster_position(w.cluster) + w.offset;
  return reader.read(32, entry.data(), position) == 32;
}

void FatScanner::advance(DirWalk& w) {
  w.offset += directory_entry_bytes;
  if (w.root_region) {
    if (layout_.root_region_bytes() - w.offset < directory_entry_bytes) w.exhausted = true;
    return;
  }
  if (layout_.cluster_bytes() - w.offset >= directory_entry_bytes) return;
  const std::uint32_t next = read_fat_entry(chain_reader_, layout_, w.cluster, w.deleted);
  w.offset = 0;
  if (w.deleted) {
    // A deleted folder's chain is gone from the FAT: it may go on in the clusters that
    // follow, while they are free and hold directory entries.
    if (next_continues_deleted_folder(w)) return;
    w.exhausted = true;
    return;
  }
  // The end of the chain, a cluster outside the volume, or one a live folder already walked
  // (a loop or a cross-link) all end the directory. Clusters deleted folders were read
  // through do not: a live folder's chain is what the FAT says now.
  if (end_of_chain(next, layout_.width) || !layout_.cluster_in_volume(next) ||
      !live_clusters_.insert(next).second) {
    w.exhausted = true;
    return;
  }
  w.cluster = next;
}

bool FatScanner::next_continues_deleted_folder(DirWalk& w) {
  const std::uint64_t next = std::uint64_t{w.cluster} + 1;
  if (w.end_seen || ++w.extra_clusters > max_extra_clusters(layout_) ||
      !layout_.cluster_in_volume(next)) {
    return false;
  }
  const auto cluster = static_cast<std::uint32_t>(next);
  if (read_fat_entry(chain_reader_, layout_, cluster, false) != 0 ||
      live_clusters_.count(cluster) != 0 || deleted_clusters_.count(cluster) != 0) {
    return false;
  }
  bool end_marker = false;
  if (!holds_directory_entries(cluster, end_marker)) return false;
  deleted_clusters_.insert(cluster);
  w.cluster = cluster;
  w.end_seen = end_marker;
  return true;
}

bool FatScanner::holds_directory_entries(std::uint32_t cluster, bool& end_marker) {
  const auto bytes = static_cast<std::size_t>(layout_.cluster_bytes());
  std::vector<std::uint8_t> data(bytes);
  if (chain_reader_.read(static_cast<std::uint32_t>(bytes), data.data(),
                         layout_.cluster_position(cluster)) != static_cast<std::int64_t>(bytes)) {
    return false;
  }
  return looks_like_entries(data, end_marker);
}

void FatScanner::open_directory(std::uint32_t cluster, const std::string& name, bool deleted,
                                std::int32_t parent_id, bool deep) {
  if (!layout_.cluster_in_volume(cluster)) return;
  if (deleted) {
    // A deleted folder whose cluster is in use again holds something else now: it is skipped
    // without claiming the cluster, which a live folder may hold.
    if (read_fat_entry(chain_reader_, layout_, cluster, false) != 0 ||
        deleted_clusters_.count(cluster) != 0 || live_clusters_.count(cluster) != 0) {
      return;
    }
    deleted_clusters_.insert(cluster);
  } else {
    // A live folder is walked unless a live folder walked its cluster (a loop).
    if (!live_clusters_.insert(cluster).second) return;
  }
  DirWalk w;
  w.deleted = deleted;
  w.deep = deep;
  w.cluster = cluster;
  w.dir_id = folders_.register_directory(cluster, name, deleted, parent_id);
  stack_.push_back(w);
}

void FatScanner::add_deleted_file(const DirEntry& entry, const std::string& name, const DirWalk& w,
                                  std::uint32_t entry_cluster, std::int64_t entry_offset) {
  catalogue::FoundFile record;
  record.drive_index = volume_.drive_index;
  record.fs_kind = volume_.kind;
  record.drive_letter = volume_.drive_letter;
  record.record_no = catalogue_.deleted_count();
  record.first_cluster = entry_first_cluster(entry);
  record.size = le32_or0(entry, dirent::size);
  record.name = name;
  auto path = path_of_dir_.find(w.dir_id);
  if (path == path_of_dir_.end())
    path = path_of_dir_.emplace(w.dir_id, folders_.build_path(w.dir_id)).first;
  record.path = path->second;
  record.parent_dir = w.dir_id;
  record.quality =
      recovery_quality(fat_reader_, layout_, static_cast<std::uint32_t>(record.first_cluster),
                       record.size, channel_, &free_stretches_);
  record.modified = decode_fat_timestamp(le16_or0(entry, dirent::modified_date),
                                         le16_or0(entry, dirent::modified_time));
  record.created = decode_fat_timestamp(le16_or0(entry, dirent::created_date),
                                        le16_or0(entry, dirent::created_time),
                                        u8_or0(entry, dirent::created_10ms));
  record.entry_cluster = entry_cluster;
  record.entry_offset = static_cast<std::int32_t>(entry_offset);
  record.found_by_deep_scan = w.deep ? 1 : 0;
  record.selected = 0;
  if (w.deep) {
    engine::ClusterClaim claim;
    claim.first = static_cast<std::uint64_t>(record.first_cluster);
    claim.clusters = static_cast<std::uint64_t>((record.size + layout_.cluster_bytes() - 1) /
                                                std::max<std::int64_t>(layout_.cluster_bytes(), 1));
    claim.live = entry[0] != deleted_mark;
    claim.modified = record.modified;
    claim.record = catalogue_.files().size();
    claim.regrade = true;
    deep_claims_.push_back(claim);
  }
  catalogue_.add(record);
  channel_.set_file_counter(catalogue_.deleted_count());
}

void FatScanner::walk_entry(volume::SectorReader& main_reader) {
  DirWalk& w = stack_.back();
  run_.pump_events();
  DirEntry entry{};
  if (!read_entry(main_reader, w, entry)) {
    stack_.pop_back();
    return;
  }
  const std::uint32_t entry_cluster = w.root_region ? 0 : w.cluster;
  const std::int64_t entry_offset = w.offset;
  advance(w);

  if (w.deleted && w.first_entry) {
    // A deleted folder's cluster that no longer starts with "." holds something else now. So
    // does one that is allocated again: deleting a folder frees its clusters, and a new
    // folder that took the cluster also starts with "." but its entries are live files.
    if (trimmed_field(std::span(entry).first(8)) != "." ||
        (entry_cluster >= 2 && read_fat_entry(chain_reader_, layout_, entry_cluster, false) != 0)) {
      stack_.pop_back();
      return;
    }
  }
  w.first_entry = false;

  std::string name;
  bool long_name = false;
  if (entry[dirent::attributes] == attr_long_name) {
    long_name = true;
    // The first piece in the directory holds the end of the name. A live one carries the
    // "last piece" flag; without it the slot that held the end was taken by another entry.
    const bool end_piece_missing = entry[0] != deleted_mark && (entry[0] & lfn_last_piece) == 0;
    // All UTF-16 units first: a character outside the BMP may have its two halves in two
    // pieces or in two runs of one piece.
    std::u16string units = long_name_units(entry);
    int pieces = 1;
    while (!w.exhausted) {
      DirEntry next{};
      if (!read_entry(main_reader, w, next)) break;
      advance(w);
      entry = next;
      if (w.exhausted || entry[dirent::attributes] != attr_long_name) break;
      if (++pieces <= long_name_piece_limit) units = long_name_units(entry) + units;
    }
    bool terminated = false;
    name = long_name_text(units, terminated);
    // A name that ends inside its last piece is whole. One that fills its pieces is whole
    // when the 8.3 entry agrees with its extension; otherwise its end was lost, and it is
    // shown as cut, with the 8.3 entry's extension where it lacks one.
    const bool cut = end_piece_missing || (!terminated && !long_name_looks_whole(name, entry));
    if (cut && !name.empty() && entry[dirent::attributes] != attr_long_name) {
      name = complete_cut_long_name(name, entry);
    }
  }
  if (name.empty() && entry[dirent::attributes] != attr_long_name) {
    // No long name, or one with nothing left to show: the 8.3 name stands for the file.
    long_name = false;
    name = short_entry_name(entry);
  }

  const std::uint8_t attributes = entry[dirent::attributes];
  const bool marked_deleted = entry[0] == deleted_mark;
  // The end marker: nothing after it in the directory was ever used. Any other entry with valid
  // attributes is one, whatever its name holds: characters no name may hold ("/", ":", ...) or
  // a name that is all blanks are shown (replaced where a path or file name cannot take them),
  // and they neither hide the file nor end the walk of its folder.
  const bool end_marker = entry[0] == 0;
  const bool used = !end_marker && valid_entry_attributes(attributes);
  // Short names are code page 437 bytes; a deleted one has lost its first letter to 0xE5,
  // shown as "_" (a one-letter file name keeps its byte).
  auto display_name = [&](bool directory) {
    if (long_name) return name;
    std::string bytes = apply_case_flags(entry, name);
    if (marked_deleted && !bytes.empty() && static_cast<unsigned char>(bytes[0]) == deleted_mark &&
        (directory || bytes.size() > 1)) {
      bytes[0] = '_';
    }
    return catalogue::oem_to_utf8(bytes);
  };

  bool child_pending = false;
  std::uint32_t child_cluster = 0;
  std::string child_name;
  bool child_deleted = false;
  if (used && (attributes & attr_directory) != 0 && (attributes & attr_volume_label) == 0 &&
      entry[0] != '.') {
    child_pending = true;
    child_cluster = entry_first_cluster(entry);
    child_name = display_name(true);
    child_deleted = marked_deleted || w.deleted;
  }
  const std::uint32_t size = le32_or0(entry, dirent::size);
  if (used && attributes != attr_long_name && (attributes & attr_directory) == 0 &&
      !marked_deleted && !w.deleted) {
    live_bytes_ += size;
    ++live_count_;
  }
  if (used && live_count_ % 100 == 0 && live_bytes_ > 0) {
    const std::int64_t percent =
        used_bytes_ <= 0 ? 0 : (live_bytes_ >= used_bytes_ ? 100 : live_bytes_ * 100 / used_bytes_);
    channel_.set_progress(static_cast<std::int32_t>(percent));
  }
  if (used && (attributes & (attr_directory | attr_volume_label)) == 0 && size != 0 &&
      (marked_deleted || w.deleted) && (!w.deep || deep_limit_.take(channel_))) {
    add_deleted_file(entry, catalogue::listed_name(display_name(false)), w, entry_cluster,
                     entry_offset);
  }

  // w may not be used after the stack changes.
  const std::int32_t dir_id = w.dir_id;
  const bool deep = w.deep;
  if (end_marker || run_.stop_requested() || w.exhausted) stack_.pop_back();
  if (run_.stop_requested()) {
    stack_.clear();
    return;
  }
  if (child_pending && deep) {
    // A folder's first cluster bounds the files found beside it like a file's does.
    engine::ClusterClaim claim;
    claim.first = child_cluster;
    claim.live = entry[0] != deleted_mark;
    claim.modified = decode_fat_timestamp(le16_or0(entry, dirent::modified_date),
                                          le16_or0(entry, dirent::modified_time));
    deep_claims_.push_back(claim);
  }
  if (child_pending) open_directory(child_cluster, child_name, child_deleted, dir_id, deep);
}

void FatScanner::run(volume::SectorReader& main_reader, std::uint32_t root_cluster,
                     const std::string& root_name) {
  if (!layout_.is_fat32()) {
    DirWalk root;
    root.root_region = true;
    root.dir_id = folders_.register_directory(0, root_name, false, root_parent_id);
    if (layout_.usable() && layout_.root_region_bytes() >= directory_entry_bytes) {
      stack_.push_back(root);
    }
  } else if (layout_.usable() && layout_.cluster_in_volume(root_cluster)) {
    open_directory(root_cluster, root_name, false, root_parent_id);
  } else {
    folders_.register_directory(root_cluster, root_name, false, root_parent_id);
  }
  while (!stack_.empty()) walk_entry(main_reader);
}

std::int32_t FatScanner::lost_folders_id() {
  if (lost_folders_id_ < 0) {
    lost_folders_id_ = folders_.register_directory(0, channel_.text(messages::lost_folders), true,
                                                   catalogue::ROOT_FOLDER_ID);
  }
  return lost_folders_id_;
}

bool scan_fat_volume(const volume::Volume& volume, catalogue::Catalogue& catalogue,
                     run::RunControl& run, messages::StatusChannel& channel, bool deep) {
  volume::SectorReader main_reader(volume.source, volume::reader_sectors,
                                   engine::report_to(channel, run));
  if (main_reader.error != 0) return false;
  const BootSector boot = load_boot_sector(main_reader);
  const FatLayout layout = make_layout(boot, volume.kind, volume.total_bytes);

  FatScanner scanner(layout, volume, catalogue, run, channel);
  channel.set_progress_range(100);
  channel.set_progress(0);
  if (!layout.usable()) {
    channel.log(channel.text(messages::error_prefix) +
                channel.text(messages::unusable_cluster_size));
  }
  const std::string root_name =
      std::string(
          1, static_cast<char>(std::toupper(static_cast<unsigned char>(volume.drive_letter)))) +
      ":";
  scanner.run(main_reader, layout.root_cluster, root_name);
  if (deep) {
    scanner.deep_pass(main_reader);
    scanner.grade_deep_finds();
  }
  channel.set_progress(100);
  return true;
}

}  // namespace fennick::fat
