// Volumes held in memory: a drive over bytes, and a patterned volume whose every byte tells
// where it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "volume/file_system_kind.h"
#include "volume/volume_source.h"
#include "workflow/drive_list.h"

namespace fennick::testing {

// A drive of the letter over bytes in memory (kind unknown until the test says).
workflow::Drive memory_drive(char letter, std::shared_ptr<volume::MemorySource> source,
                             volume::FileSystemKind kind = volume::FileSystemKind::unknown);

// A boot sector for the reader's limit rule: sectors per cluster at 13 and a 64-bit total at
// 40, padded to `bytes` with a byte pattern that tells every sector apart (byte i = sector
// number low byte xor offset low byte).
std::vector<std::uint8_t> patterned_volume(std::size_t bytes, std::uint8_t sectors_per_cluster,
                                           std::uint64_t total_sectors);
std::uint8_t pattern_byte(std::uint64_t position);

}  // namespace fennick::testing
