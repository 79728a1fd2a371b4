// How many finds a deep scan takes from one volume. Every file a deep scan lists has bytes of
// its own on the volume (a folder entry, an entry set, an MFT record), so a volume holds only
// so many; a volume crafted to hold more than any real one, each find claiming the whole
// volume, would otherwise keep a scan busy and its memory growing without end. Past the
// bound the deep scan lists no more files, and says so once in the log.
#pragma once

#include <cstdint>

#include "messages/status_channel.h"

namespace fennick::engine {

class DeepFindLimit {
 public:
  explicit DeepFindLimit(std::uint64_t most) : most_(most) {}

  // Whether one more find, counted as `units` of the bound, may be listed. The first one
  // refused logs the line that says the bound was reached; the later ones are refused
  // quietly.
  bool take(messages::StatusChannel& channel, std::uint64_t units = 1);
  std::uint64_t most() const { return most_; }
  std::uint64_t taken() const { return taken_; }
  bool reached() const { return reached_; }

 private:
  std::uint64_t most_;
  std::uint64_t taken_ = 0;
  bool reached_ = false;
};

// The bound for a FAT or exFAT deep scan: a deleted file with data needs an entry of
// entry_bytes in a folder, and held a cluster of its own when it was written. Deleted files
// whose clusters later files took outlive them only in folder clusters, so a real volume's
// deleted files seldom outnumber its clusters; four times as many, beyond a full folder's
// worth (65,536 entries), is a volume made that way. Never more than the data area's bytes
// hold entries.
std::uint64_t directory_find_bound(std::uint64_t data_bytes, std::uint64_t clusters,
                                   std::uint64_t entry_bytes);

}  // namespace fennick::engine
