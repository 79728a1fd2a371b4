// Drives over bytes in memory and the patterned volume.
#include "support/memory_volumes.h"

namespace fennick::testing {

workflow::Drive memory_drive(char letter, std::shared_ptr<volume::MemorySource> source,
                             volume::FileSystemKind kind) {
  workflow::Drive drive;
  drive.drive_letter = letter;
  drive.kind = kind;
  // The length is read before the next line moves the pointer out of source, which leaves source
  // empty.
  drive.length = source->size_bytes();
  drive.source = std::move(source);
  return drive;
}

std::uint8_t pattern_byte(std::uint64_t position) {
  // Byte 1030 lies in sector 2 at offset 6: 2 xor 6 is 4, 4 xor 0x5A is 0x5E, and the cast keeps
  // only the low byte.
  return static_cast<std::uint8_t>((position / 512) ^ (position % 512) ^ 0x5A);
}

std::vector<std::uint8_t> patterned_volume(std::size_t bytes, std::uint8_t sectors_per_cluster,
                                           std::uint64_t total_sectors) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = pattern_byte(i);
  // These fields overwrite the pattern, so bytes must be at least 48; total_sectors goes in least
  // significant byte first, so 0x0102 gives 0x02 at 40 and 0x01 at 41.
  v[13] = sectors_per_cluster;
  v[21] = 0xF8;
  for (int i = 0; i < 8; ++i) v[40 + i] = static_cast<std::uint8_t>(total_sectors >> (8 * i));
  return v;
}

}  // namespace fennick::testing
