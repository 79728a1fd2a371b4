// Opening an exFAT volume: boot region, readers, the root folder's bitmap and up-case entries.
#include "exfat/exfat_volume.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "engine/read_problems.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"

namespace fennick::exfat {

namespace {

// The boot region (12 sectors of up to 4096 bytes) in 512-byte units.
constexpr std::uint16_t boot_region_units = 12 * 8;
// Entries of the root folder searched for the bitmap and the up-case table; formatting tools
// put them first.
constexpr std::size_t root_entries_searched = 1024;

}  // namespace

// Holds references to the volume, layout and FAT reader, so all three must outlive the bitmap;
// nothing is read here, the bitmap's clusters and reader come on the first call that needs them.
AllocationBitmap::AllocationBitmap(const volume::Volume& volume, const ExfatLayout& layout,
                                   volume::SectorReader& fat_reader, std::uint32_t first_cluster,
                                   std::uint64_t length, volume::ReadProblemHandler problems)
    : volume_(volume),
      layout_(layout),
      fat_reader_(fat_reader),
      first_cluster_(first_cluster),
      length_(length),
      problems_(std::move(problems)) {}

bool AllocationBitmap::usable() { return load(); }

// The first call decides and every later call returns the same answer: loaded_ is set before any
// reading, so a failure is remembered and never retried.
bool AllocationBitmap::load() {
  if (loaded_) return usable_;
  loaded_ = true;
  // One bit per heap cluster, rounded up to whole bytes: 1000 clusters need 125 bytes, 1001 need
  // 126; a recorded length below that cannot cover the heap.
  const std::uint64_t needed = (std::uint64_t{layout_.cluster_count} + 7) / 8;
  if (!layout_.cluster_in_volume(first_cluster_) || length_ < needed) return false;
  // The chain is checked for just the bytes the heap needs; when it is broken, the run below takes
  // the bitmap's clusters as contiguous from the first instead of following the FAT.
  const bool chained = fat_chain_intact(layout_, fat_reader_, first_cluster_, needed);
  ClusterRun run(layout_, &fat_reader_, first_cluster_, needed, !chained);
  while (const auto c = run.next()) clusters_.push_back(*c);
  // clusters_ may already hold part of the run here, but the false result is cached by load(), so
  // those clusters are never used.
  if (!run.intact()) return false;
  reader_.emplace(volume_.source, volume::reader_sectors, problems_, layout_.extent());
  usable_ = reader_->error == 0;
  return usable_;
}

// Heap clusters start at 2, so cluster 20 is bit 18: byte 2, bit 2 of that byte, found in the
// bitmap cluster whose index is byte divided by the cluster size.
std::optional<bool> AllocationBitmap::in_use(std::uint32_t cluster) {
  if (!load() || !layout_.cluster_in_volume(cluster)) return std::nullopt;
  const std::uint64_t bit = cluster - 2;
  const std::uint64_t byte = bit / 8;
  const auto cluster_bytes = static_cast<std::uint64_t>(layout_.cluster_bytes());
  const std::uint64_t k = byte / cluster_bytes;
  // A byte past the clusters the bitmap was read from gives no answer rather than a guess.
  if (k >= clusters_.size()) return std::nullopt;
  std::uint8_t value = 0;
  const std::int64_t at = layout_.cluster_position(clusters_[static_cast<std::size_t>(k)]) +
                          static_cast<std::int64_t>(byte % cluster_bytes);
  if (reader_->read(1, &value, at) != 1) return std::nullopt;
  return ((value >> (bit % 8)) & 1) != 0;
}

// Reads up to 512 bytes at a time and returns the first clear bit past `after`, mapped back to its
// cluster number.
std::optional<std::uint32_t> AllocationBitmap::next_free(std::uint32_t after) {
  if (!load()) return std::nullopt;
  const auto cluster_bytes = static_cast<std::uint64_t>(layout_.cluster_bytes());
  const std::uint64_t bits = layout_.cluster_count;
  // Bit n stands for cluster n + 2, so the cluster after `after` is bit after - 1: after 10 gives
  // bit 9, cluster 11.
  std::uint64_t bit = std::uint64_t{after} - 1;  // the bit of the cluster after `after`
  // Whole bytes of clusters in use are stepped over a piece at a time: a file recovered
  // behind a long stretch of used clusters costs a few reads, not one per cluster.
  std::uint8_t piece[512];
  while (bit < bits) {
    const std::uint64_t byte = bit / 8;
    const std::uint64_t k = byte / cluster_bytes;
    if (k >= clusters_.size()) return std::nullopt;
    const std::uint64_t in_cluster = byte % cluster_bytes;
    // A read never crosses the piece buffer, the end of the bitmap cluster in hand, or the last
    // bitmap byte the heap needs, since the next bitmap cluster may lie elsewhere on the disk.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({sizeof piece, cluster_bytes - in_cluster, (bits + 7) / 8 - byte}));
    const std::int64_t at = layout_.cluster_position(clusters_[static_cast<std::size_t>(k)]) +
                            static_cast<std::int64_t>(in_cluster);
    if (reader_->read(count, piece, at) != count) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (piece[i] == 0xFF) {
        bit = (byte + i + 1) * 8;
        continue;
      }
      // Only the first byte of a read may start mid-byte; each later byte is searched from its bit
      // 0.
      for (std::uint64_t b = (i == 0 ? bit % 8 : 0); b < 8; ++b) {
        const std::uint64_t found = (byte + i) * 8 + b;
        // Bits past cluster_count in the last byte stand for no cluster, so a clear one there is
        // not a free cluster.
        if (found >= bits) return std::nullopt;
        if (((piece[i] >> b) & 1) == 0) return static_cast<std::uint32_t>(found + 2);
      }
      bit = (byte + i + 1) * 8;
    }
  }
  return std::nullopt;
}

// Builds running counts of used bits per 4096-bit piece; the result is cached, and an empty
// used_before_ marks a failure, so later calls answer false without reading again.
bool AllocationBitmap::count_pieces() {
  if (counted_) return !used_before_.empty();
  counted_ = true;
  if (!load()) return false;
  const std::uint64_t bits = layout_.cluster_count;
  // 10000 clusters make 3 pieces, so `before` holds 4 counts: 0, then the used bits in piece 0, in
  // pieces 0 to 1, and in all three.
  const std::uint64_t pieces = (bits + piece_bits - 1) / piece_bits;
  std::vector<std::uint64_t> before(static_cast<std::size_t>(pieces) + 1, 0);
  for (std::uint64_t p = 0; p < pieces; ++p) {
    const std::uint64_t from = p * piece_bits;
    const auto used = used_in_piece(from, std::min(bits, from + piece_bits));
    if (!used) return false;
    before[static_cast<std::size_t>(p) + 1] = before[static_cast<std::size_t>(p)] + *used;
  }
  used_before_ = std::move(before);
  return true;
}

// The last piece may be short, so its end is clamped: with 10000 clusters, piece 3 gives 10000,
// not 12288. Callers subtract used counts from this to get free counts.
std::uint64_t AllocationBitmap::bits_before_piece(std::uint64_t piece) const {
  return std::min<std::uint64_t>(piece * piece_bits, layout_.cluster_count);
}

// Counts set bits byte by byte, masking off the bits of the first and last byte that fall outside
// [from, to).
std::optional<std::uint64_t> AllocationBitmap::used_in_piece(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return 0;
  const auto cluster_bytes = static_cast<std::uint64_t>(layout_.cluster_bytes());
  const std::uint64_t first_byte = from / 8;
  const std::uint64_t last_byte = (to - 1) / 8;
  std::uint64_t used = 0;
  std::uint64_t byte = first_byte;
  while (byte <= last_byte) {
    const std::uint64_t k = byte / cluster_bytes;
    if (k >= clusters_.size()) return std::nullopt;
    const std::uint64_t in_cluster = byte % cluster_bytes;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({piece_.size(), cluster_bytes - in_cluster, last_byte + 1 - byte}));
    const std::int64_t at = layout_.cluster_position(clusters_[static_cast<std::size_t>(k)]) +
                            static_cast<std::int64_t>(in_cluster);
    if (reader_->read(count, piece_.data(), at) != count) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t value = piece_[i];
      const std::uint64_t base = (byte + i) * 8;
      // With from 3, the first byte keeps bits 3 to 7 (mask 0xF8); with to 13, the byte at base 8
      // keeps bits 8 to 12 (mask 0x1F).
      if (base < from) value &= 0xFFu << (from - base);
      if (base + 8 > to) value &= 0xFFu >> (base + 8 - to);
      used += static_cast<std::uint64_t>(std::popcount(value));
    }
    byte += count;
  }
  return used;
}

// Bytes wholly of the other state (0x00 when seeking used, 0xFF when seeking free) are stepped
// over; a mixed byte is searched bit by bit, advancing `bit` with each one so it stays on the byte
// in hand.
std::optional<std::uint64_t> AllocationBitmap::find_in_piece(std::uint64_t from, bool state) {
  const std::uint64_t piece = from / piece_bits;
  const std::uint64_t end =
      std::min<std::uint64_t>((piece + 1) * piece_bits, layout_.cluster_count);
  const auto cluster_bytes = static_cast<std::uint64_t>(layout_.cluster_bytes());
  std::uint64_t bit = from;
  while (bit < end) {
    const std::uint64_t byte = bit / 8;
    const std::uint64_t k = byte / cluster_bytes;
    if (k >= clusters_.size()) return std::nullopt;
    const std::uint64_t in_cluster = byte % cluster_bytes;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({piece_.size(), cluster_bytes - in_cluster, (end + 7) / 8 - byte}));
    const std::int64_t at = layout_.cluster_position(clusters_[static_cast<std::size_t>(k)]) +
                            static_cast<std::int64_t>(in_cluster);
    if (reader_->read(count, piece_.data(), at) != count) return std::nullopt;
    for (std::uint32_t i = 0; i < count && bit < end; ++i) {
      const std::uint8_t value = piece_[i];
      if (value != (state ? 0x00 : 0xFF)) {
        for (std::uint64_t b = bit % 8; b < 8 && bit < end; ++b, ++bit) {
          if ((((value >> b) & 1) != 0) == state) return bit;
        }
      } else {
        bit = (byte + i + 1) * 8;
      }
    }
  }
  // No such bit before the piece's end, clamped to the heap, so the caller moves on to the later
  // pieces.
  return end;
}

std::optional<std::uint64_t> AllocationBitmap::find_bit(std::uint64_t from, std::uint64_t to,
                                                        bool state) {
  if (from >= to) return to;
  if (!count_pieces()) return std::nullopt;
  const auto in_piece = find_in_piece(from, state);
  if (!in_piece) return std::nullopt;
  // Anything short of the end of from's own piece is a real find; the piece's end itself means the
  // search must go on in later pieces.
  if (*in_piece <
      std::min<std::uint64_t>((from / piece_bits + 1) * piece_bits, layout_.cluster_count)) {
    return std::min(*in_piece, to);
  }
  // The first later piece that holds such a bit: the count of them before each piece only
  // grows, so it is found by halving.
  const std::uint64_t pieces = used_before_.size() - 1;
  const auto held_before = [&](std::uint64_t piece) {
    const std::uint64_t used = used_before_[static_cast<std::size_t>(piece)];
    return state ? used : bits_before_piece(piece) - used;
  };
  const std::uint64_t after = from / piece_bits + 1;
  std::uint64_t low = after;
  std::uint64_t high = pieces;  // the answer lies in [low, high), or there is none
  const std::uint64_t base = held_before(after);
  // No later piece holds a bit of that state, so the whole range lacks one.
  if (held_before(pieces) == base) return to;
  while (low + 1 < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    // Example with counts 0, 10, 10, 10, 15, 20 seeking used bits from piece 0: base 10, low 1,
    // high 5; mid 3 gives 10, so low becomes 3; mid 4 gives 15, so high becomes 4. Piece 3 holds
    // the first.
    if (held_before(mid) > base) {
      high = mid;
    } else {
      low = mid;
    }
  }
  // Piece low holds the first one.
  if (low * piece_bits >= to) return to;
  const auto found = find_in_piece(low * piece_bits, state);
  if (!found) return std::nullopt;
  return std::min(*found, to);
}

// Free clusters are the range's length minus its used bits, taken in three parts: the rest of the
// first piece, the prefix counts of the whole pieces between, and the start of the last piece.
std::optional<std::uint64_t> AllocationBitmap::free_between(std::uint32_t first,
                                                            std::uint32_t end) {
  if (first < 2 || end <= first) return 0;
  if (!count_pieces()) return std::nullopt;
  const std::uint64_t from = first - 2;
  const std::uint64_t to = std::min<std::uint64_t>(end - 2, layout_.cluster_count);
  if (from >= to) return 0;
  const std::uint64_t p = from / piece_bits;
  // From 100 to 9000 gives p 0 and q 2: head [100, 4096), tail [8192, 9000), and piece 1 from
  // used_before_[2] minus used_before_[1]. When to falls exactly on a piece boundary the tail is
  // empty and counts 0.
  const std::uint64_t q = to / piece_bits;
  std::optional<std::uint64_t> used;
  if (p == q) {
    used = used_in_piece(from, to);
  } else {
    const auto head = used_in_piece(from, (p + 1) * piece_bits);
    const auto tail = used_in_piece(q * piece_bits, to);
    if (head && tail) {
      used = *head + *tail + used_before_[static_cast<std::size_t>(q)] -
             used_before_[static_cast<std::size_t>(p) + 1];
    }
  }
  if (!used) return std::nullopt;
  return (to - from) - *used;
}

// A range below cluster 2 or empty answers `end`, which callers read as no cluster in use.
std::optional<std::uint32_t> AllocationBitmap::next_in_use(std::uint32_t first, std::uint32_t end) {
  if (first < 2 || end <= first) return end;
  const std::uint64_t to = std::min<std::uint64_t>(end - 2, layout_.cluster_count);
  const auto bit = find_bit(first - 2, to, true);
  if (!bit) return std::nullopt;
  // Any bit at or past `to` means none was found, so `end` is returned rather than a cluster past
  // the range.
  return *bit >= to ? end : static_cast<std::uint32_t>(*bit + 2);
}

std::optional<std::uint32_t> AllocationBitmap::next_free_in(std::uint32_t first,
                                                            std::uint32_t end) {
  if (first < 2 || end <= first) return end;
  const std::uint64_t to = std::min<std::uint64_t>(end - 2, layout_.cluster_count);
  const auto bit = find_bit(first - 2, to, false);
  if (!bit) return std::nullopt;
  return *bit >= to ? end : static_cast<std::uint32_t>(*bit + 2);
}

// Each failure sets problem and returns at once, leaving the readers and bitmap unset.
ExfatVolume::ExfatVolume(const volume::Volume& volume, messages::StatusChannel& channel,
                         run::RunControl& run) {
  const volume::ReadProblemHandler problems = engine::report_to(channel, run);
  std::vector<std::uint8_t> region;
  {
    // The boot reader covers only the boot region, enough for 12 sectors of any size up to 4096
    // bytes.
    volume::SectorReader boot_reader(volume.source, boot_region_units, problems,
                                     volume::VolumeExtent{boot_region_units, 512});
    if (boot_reader.error != 0) {
      problem = channel.text(messages::boot_sector_unreadable);
      return;
    }
    // Only 512 bytes are read first, because the sector size is unknown until the layout is parsed
    // from them.
    region.assign(512, 0);
    if (boot_reader.read(512, region.data(), 0) != 512) {
      problem = channel.text(messages::boot_sector_unreadable);
      return;
    }
    LayoutResult checked = read_layout(region);
    if (!checked.layout) {
      problem = channel.text(checked.problem) + checked.values;
      return;
    }
    layout = *checked.layout;
    // The checksummed sectors plus the one after them that holds the checksum; a mismatch only
    // clears boot_checksum_ok and does not stop the volume opening.
    const std::uint32_t boot_bytes = (boot::checksummed_sectors + 1) * layout.sector_bytes;
    region.assign(boot_bytes, 0);
    boot_checksum_ok = boot_reader.read(boot_bytes, region.data(), 0) == boot_bytes &&
                       boot_checksum_matches(region, layout.sector_bytes);
  }
  const std::int64_t cluster_units = layout.cluster_bytes() / volume::sector_bytes;
  // The clamp keeps the window within the reader's 16-bit sector count.
  const auto window = static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(cluster_units, volume::reader_sectors, 0xFFFF));
  reader.emplace(volume.source, window, problems, layout.extent());
  fat_reader.emplace(volume.source, volume::reader_sectors, problems, layout.extent());
  if (reader->error != 0 || fat_reader->error != 0) {
    problem = channel.text(messages::volume_unreadable);
    return;
  }
  locate_root_entries(volume, problems);
}

// Follows the root folder through its FAT chain for at most 1024 entries, stopping at its end
// marker or the first entry that cannot be read.
void ExfatVolume::locate_root_entries(const volume::Volume& volume,
                                      const volume::ReadProblemHandler& problems) {
  std::uint32_t bitmap_cluster = 0;
  std::uint64_t bitmap_length = 0;
  EntryPlace place{layout.root_cluster, 0};
  for (std::size_t i = 0; i < root_entries_searched; ++i) {
    std::uint8_t e[entry::bytes] = {};
    if (!read_entry(place, false, e)) break;
    const volume::ByteSpan span(e, entry::bytes);
    if (e[0] == entry::end_of_directory) break;
    // With two FATs there are two bitmaps; the first serves the first FAT.
    if (e[0] == entry::allocation_bitmap && bitmap_cluster == 0 &&
        (e[entry::bitmap_flags] & 1) == 0) {
      bitmap_cluster = volume::le32_or0(span, entry::bitmap_first_cluster);
      bitmap_length = volume::le64_or0(span, entry::bitmap_length);
    } else if (e[0] == entry::upcase_table && upcase_cluster == 0) {
      // The up-case entry keeps its first cluster at the same offset as the bitmap entry.
      upcase_cluster = volume::le32_or0(span, entry::bitmap_first_cluster);
    }
  }
  // The bitmap is created even when no entry named one: with length 0 its load then fails on any
  // non-empty heap, so usable() reports false.
  bitmap.emplace(volume, layout, *fat_reader, bitmap_cluster, bitmap_length, problems);
}

std::optional<std::uint32_t> ExfatVolume::next_directory_cluster(std::uint32_t cluster,
                                                                 bool contiguous) {
  // Computed in 64 bits so that the last cluster plus one cannot wrap; the range check below then
  // rejects it along with end-of-chain and out-of-heap links.
  std::uint64_t next = std::uint64_t{cluster} + 1;
  if (!contiguous) {
    const auto link = read_fat_entry(*fat_reader, layout, cluster);
    if (!link) return std::nullopt;
    next = *link;
  }
  if (!layout.cluster_in_volume(next)) return std::nullopt;
  return static_cast<std::uint32_t>(next);
}

bool ExfatVolume::read_entry(EntryPlace& place, bool contiguous,
                             std::uint8_t (&bytes)[entry::bytes]) {
  // The place moves to the next cluster only when a read is due there, and advances past the entry
  // only after a whole read.
  if (place.offset >= layout.cluster_bytes()) {
    const auto next = next_directory_cluster(place.cluster, contiguous);
    if (!next) return false;
    place = {*next, 0};
  }
  if (reader->read(entry::bytes, bytes, layout.cluster_position(place.cluster) + place.offset) !=
      entry::bytes) {
    return false;
  }
  place.offset += entry::bytes;
  return true;
}

ExfatVolume::SetBytes ExfatVolume::read_set(std::uint32_t cluster, std::uint32_t offset,
                                            bool contiguous_directory) {
  SetBytes set;
  // A place that is off the heap, not on an entry boundary or past its cluster yields an empty
  // set.
  if (!layout.cluster_in_volume(cluster) || offset % entry::bytes != 0 ||
      offset >= layout.cluster_bytes()) {
    return set;
  }
  EntryPlace place{cluster, offset};
  std::size_t wanted = 1;
  for (std::size_t k = 0; k < wanted; ++k) {
    std::uint8_t e[entry::bytes] = {};
    const EntryPlace at = place;
    if (!read_entry(place, contiguous_directory, e)) break;
    set.bytes.insert(set.bytes.end(), e, e + entry::bytes);
    set.places.emplace_back(at.cluster, at.offset);
    if (k == 0) {
      // The first entry's secondary count, capped at max_secondary, sets how many entries follow:
      // a count of 2 reads 3 entries, 96 bytes; a set cut short by the directory's end comes back
      // with fewer places.
      wanted = 1 + std::min<std::size_t>(e[file_entry::secondary_count], max_secondary);
    }
  }
  return set;
}

}  // namespace fennick::exfat
