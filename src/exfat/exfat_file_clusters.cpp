// The clusters of a file's data and its grade.
#include "exfat/exfat_file_clusters.h"

#include "engine/grading.h"

namespace fennick::exfat {

ClusterOrder cluster_order(ExfatVolume& v, const EntrySet& set) {
  if (set.no_fat_chain) return ClusterOrder::contiguous;
  std::uint64_t* budget = v.chain_budget ? &*v.chain_budget : nullptr;
  if (fat_chain_intact(v.layout, *v.fat_reader, set.first_cluster, set.data_length, budget)) {
    return ClusterOrder::fat_chain;
  }
  return v.bitmap && v.bitmap->usable() ? ClusterOrder::free_clusters : ClusterOrder::contiguous;
}

FileClusters::FileClusters(ExfatVolume& v, const EntrySet& set)
    : v_(v),
      order_(cluster_order(v, set)),
      run_(v.layout, &*v.fat_reader, set.first_cluster, set.data_length,
           order_ != ClusterOrder::fat_chain) {}

std::optional<std::uint32_t> FileClusters::next() {
  if (order_ != ClusterOrder::free_clusters || given_ == 0) {
    const auto c = run_.next();
    if (c) {
      ++given_;
      last_ = *c;
    }
    return c;
  }
  if (given_ >= run_.needed()) return std::nullopt;
  const auto c = v_.bitmap->next_free(last_);
  if (!c) return std::nullopt;
  ++given_;
  last_ = *c;
  return c;
}

std::int8_t file_quality(ExfatVolume& v, const EntrySet& set) {
  if (!v.bitmap || !v.bitmap->usable() || !v.layout.cluster_in_volume(set.first_cluster)) {
    return 0;
  }
  // No file holds more clusters than the heap: a length that claims more is damage, and
  // counting it would take time in proportion to the claim.
  const auto cluster_bytes = static_cast<std::uint64_t>(v.layout.cluster_bytes());
  if (set.data_length / cluster_bytes > v.layout.cluster_count) return 0;
  // A first cluster in use means "Overwritten" in every order: known before any chain is
  // followed.
  if (v.bitmap->in_use(set.first_cluster).value_or(true)) return 0;
  const ClusterOrder order = cluster_order(v, set);
  if (order != ClusterOrder::fat_chain) {
    // Clusters in a row: counted from the bitmap's counts, not one by one, as a file may
    // claim the whole heap. Those past the heap count as taken.
    const std::uint64_t needed =
        set.data_length / cluster_bytes + (set.data_length % cluster_bytes != 0);
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        set.first_cluster + needed, std::uint64_t{2} + v.layout.cluster_count));
    std::optional<std::uint64_t> free;
    if (order == ClusterOrder::contiguous) {
      free = v.bitmap->free_between(set.first_cluster, end);
    } else if (const auto taken = v.bitmap->next_in_use(set.first_cluster, end)) {
      free = *taken - set.first_cluster;
    }
    if (free) {
      return engine::share_percent(static_cast<std::int64_t>(*free),
                                   static_cast<std::int64_t>(needed));
    }
  }
  ClusterRun run(v.layout, &*v.fat_reader, set.first_cluster, set.data_length,
                 order != ClusterOrder::fat_chain, v.chain_budget ? &*v.chain_budget : nullptr);
  std::uint64_t free = 0;
  bool first = true;
  while (const auto c = run.next()) {
    const bool used = v.bitmap->in_use(*c).value_or(true);
    if (first && used) return 0;
    first = false;
    if (used && order == ClusterOrder::free_clusters) break;
    if (!used) ++free;
  }
  return engine::share_percent(static_cast<std::int64_t>(free),
                               static_cast<std::int64_t>(run.needed()));
}

std::uint64_t claimed_runs(ExfatVolume& v, const EntrySet& set, std::uint64_t& budget,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs) {
  runs.clear();
  if (!v.layout.cluster_in_volume(set.first_cluster)) return 0;
  const ClusterOrder order = cluster_order(v, set);
  const auto cluster_bytes = static_cast<std::uint64_t>(v.layout.cluster_bytes());
  const std::uint64_t needed =
      set.data_length / cluster_bytes + (set.data_length % cluster_bytes != 0);
  const std::uint64_t heap_end = std::uint64_t{2} + v.layout.cluster_count;
  std::uint64_t given = 0;
  const auto add = [&](std::uint32_t first, std::uint32_t end) {
    if (!runs.empty() && runs.back().second == first) {
      runs.back().second = end;
    } else {
      runs.emplace_back(first, end);
      if (runs.size() > 1 && budget > 0) --budget;
    }
    given += end - first;
  };
  if (order == ClusterOrder::contiguous) {
    add(set.first_cluster,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(set.first_cluster + needed, heap_end)));
    return given;
  }
  if (order == ClusterOrder::free_clusters) {
    // The first cluster, then the free ones after it, a stretch at a time.
    add(set.first_cluster, set.first_cluster + 1);
    auto at = static_cast<std::uint32_t>(set.first_cluster + 1);
    while (given < needed && at < heap_end && (runs.size() == 1 || budget > 0)) {
      const auto free = v.bitmap->next_free_in(at, static_cast<std::uint32_t>(heap_end));
      if (!free || *free >= heap_end) break;
      const auto taken =
          v.bitmap->next_in_use(*free, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                           std::uint64_t{*free} + needed - given, heap_end)));
      if (!taken || *taken <= *free) break;
      add(*free, *taken);
      at = *taken;
    }
    return given;
  }
  // The FAT chain, a link at a time; every cluster followed past the first costs the budget.
  ClusterRun run(v.layout, &*v.fat_reader, set.first_cluster, set.data_length, false);
  while (const auto c = run.next()) {
    add(*c, *c + 1);
    if (given > 1 && budget == 0) break;
    if (given > 1) --budget;
  }
  return given;
}

}  // namespace fennick::exfat
