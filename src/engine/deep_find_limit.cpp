// The bound on a deep scan's finds.
#include "engine/deep_find_limit.h"

#include <algorithm>
#include <string>

#include "messages/message_ids.h"
#include "messages/program_texts.h"

namespace fennick::engine {

bool DeepFindLimit::take(messages::StatusChannel& channel, std::uint64_t units) {
  // Comparing with most_ - taken_ cannot overflow, and taken_ never exceeds most_, so the
  // difference never wraps. Example: most 10, taken 8: two units pass, three are refused.
  if (!reached_ && units <= most_ - taken_) {
    taken_ += units;
    return true;
  }
  // Once reached, every later call is refused, even one that would still fit.
  if (!reached_) {
    reached_ = true;
    channel.log(channel.text(messages::error_prefix) +
                channel.text(messages::deep_scan_find_limit) + std::to_string(most_));
  }
  return false;
}

std::uint64_t directory_find_bound(std::uint64_t data_bytes, std::uint64_t clusters,
                                   std::uint64_t entry_bytes) {
  constexpr std::uint64_t folder_entries = 65536;
  // An entry size of zero counts as one byte, avoiding division by zero.
  const std::uint64_t hold = data_bytes / std::max<std::uint64_t>(entry_bytes, 1);
  // Capping clusters at 2^56 keeps the product by four within 64 bits.
  const std::uint64_t plausible =
      std::min<std::uint64_t>(clusters, std::uint64_t{1} << 56) * 4 + folder_entries;
  return std::min(hold, plausible);
}

}  // namespace fennick::engine
