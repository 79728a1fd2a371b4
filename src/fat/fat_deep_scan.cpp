// The FAT deep pass: reads the first bytes of every cluster the walk did not reach for the
// "." and ".." entries that begin a folder, walks the folders found from the top of the chain
// their ".." links make, and grades what it found against the entries found beside it.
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

void FatScanner::deep_pass(volume::SectorReader& main_reader) {
  if (!layout_.usable() || run_.stop_requested()) return;
  volume::SectorReader reader(volume_.source, deep_window_sectors,
                              engine::report_to(channel_, run_));
  if (reader.error != 0) return;
  // Where each folder's "." entry was found, and the first cluster its ".." names.
  std::map<std::uint32_t, std::uint32_t> parent_of;
  // Clusters that continue a folder whose first cluster is elsewhere.
  std::vector<std::uint32_t> later_clusters;
  std::vector<std::uint8_t> cluster_bytes;
  const std::uint32_t limit = layout_.cluster_limit();
  channel_.set_progress(0);
  for (std::uint32_t c = 2; c < limit; ++c) {
    if ((c & 0x3FF) == 0) {
      run_.pump_events();
      if (run_.stop_requested()) return;
      channel_.set_progress(static_cast<std::int32_t>(std::uint64_t{c - 2} * 100 / (limit - 2)));
    }
    if (live_clusters_.count(c) != 0 || deleted_clusters_.count(c) != 0) continue;
    std::uint8_t head[64];
    if (reader.read(sizeof head, head, layout_.cluster_position(c)) != sizeof head) continue;
    const std::span<const std::uint8_t> dot(head, 32);
    const std::span<const std::uint8_t> dotdot(head + 32, 32);
    // "." names the folder's own first cluster: a copy of a folder inside a file does not.
    if (is_dot_entry(dot, ".") && is_dot_entry(dotdot, "..") && entry_first_cluster(dot) == c) {
      parent_of[c] = entry_first_cluster(dotdot);
      continue;
    }
    // A later cluster of a folder: entries from its first byte, one of them a dated short
    // entry, as data seldom is.
    if (head[0] == '.' || !plausible_continuation_entry(dot)) continue;
    cluster_bytes.resize(static_cast<std::size_t>(layout_.cluster_bytes()));
    if (reader.read(static_cast<std::uint32_t>(cluster_bytes.size()), cluster_bytes.data(),
                    layout_.cluster_position(c)) !=
        static_cast<std::int64_t>(cluster_bytes.size())) {
      continue;
    }
    bool end_marker = false;
    if (looks_like_entries(cluster_bytes, end_marker) && holds_dated_short_entry(cluster_bytes) &&
        entries_fit_volume(cluster_bytes, layout_, volume_.total_bytes)) {
      later_clusters.push_back(c);
    }
  }
  // Walked folders by first cluster, for ".." links that lead to one.
  // The table only grows: each look takes up the folders registered since the last.
  std::unordered_map<std::uint32_t, std::int32_t> walked;
  std::size_t noted = 0;
  const auto note_walked = [&] {
    const std::vector<catalogue::FolderEntry>& folders = folders_.directories();
    for (; noted < folders.size(); ++noted) {
      const catalogue::FolderEntry& f = folders[noted];
      if (f.first_cluster > 0)
        walked.emplace(static_cast<std::uint32_t>(f.first_cluster), f.dir_id);
    }
  };
  note_walked();
  for (const auto& [cluster, parent] : parent_of) {
    if (run_.stop_requested() || deep_limit_.reached()) return;
    if (deleted_clusters_.count(cluster) != 0) continue;  // reached from a folder found before
    // The top of the chain of found folders above this one: walking it names the folders
    // below it from their entries.
    std::uint32_t top = cluster;
    for (int depth = 0; depth < 64; ++depth) {
      const auto up = parent_of.find(parent_of[top]);
      if (up == parent_of.end() || up->first == top || deleted_clusters_.count(up->first) != 0) {
        break;
      }
      top = up->first;
    }
    for (const std::uint32_t start : {top, cluster}) {
      if (deleted_clusters_.count(start) != 0) continue;
      // A folder whose ".." leads to a walked folder (its entry there is gone) goes under it;
      // any other under "Lost folders". Its name is made up from its cluster.
      const auto known = walked.find(parent_of[start]);
      const std::int32_t parent = known != walked.end() ? known->second : lost_folders_id();
      open_directory(start, channel_.text(messages::made_up_folder_name) + std::to_string(start),
                     true, parent, true);
      while (!stack_.empty()) walk_entry(main_reader);
      note_walked();
    }
  }
  // The later clusters no walk took up. Such a cluster belongs to the folder that its
  // sub-folder entries' ".." links name; without one, to a folder of its own under "Lost
  // folders".
  for (const std::uint32_t c : later_clusters) {
    if (run_.stop_requested() || deep_limit_.reached()) return;
    if (deleted_clusters_.count(c) != 0 || live_clusters_.count(c) != 0) continue;
    std::int32_t owner = -1;
    cluster_bytes.resize(static_cast<std::size_t>(layout_.cluster_bytes()));
    if (main_reader.read(static_cast<std::uint32_t>(cluster_bytes.size()), cluster_bytes.data(),
                         layout_.cluster_position(c)) ==
        static_cast<std::int64_t>(cluster_bytes.size())) {
      for (std::size_t at = 0; at + 32 <= cluster_bytes.size() && owner < 0; at += 32) {
        const std::span<const std::uint8_t> e(cluster_bytes.data() + at, 32);
        if (e[0] == 0) break;
        if (e[dirent::attributes] == attr_long_name ||
            (e[dirent::attributes] & attr_directory) == 0 || e[0] == '.') {
          continue;
        }
        const auto child = parent_of.find(entry_first_cluster(e));
        if (child == parent_of.end()) continue;
        if (const auto known = walked.find(child->second); known != walked.end()) {
          owner = known->second;
        }
      }
    }
    deleted_clusters_.insert(c);
    DirWalk w;
    w.deleted = true;
    w.deep = true;
    w.cluster = c;
    w.first_entry = false;
    w.dir_id = owner >= 0 ? owner
                          : folders_.register_directory(
                                c, channel_.text(messages::made_up_folder_name) + std::to_string(c),
                                true, lost_folders_id());
    stack_.push_back(w);
    while (!stack_.empty()) walk_entry(main_reader);
    note_walked();
  }
}

void FatScanner::grade_deep_finds() {
  engine::grade_deep_finds(std::move(deep_claims_), catalogue_.files(), first_record_,
                           layout_.cluster_bytes());
}

}  // namespace fennick::fat
