// Little-endian numbers written into hand-made on-disk structures (boot sectors, records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennick::testing {

// Writes the low `width` bytes of value at `at`, least significant first.
inline void put_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
                   int width) {
  for (int i = 0; i < width; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  put_le(bytes, at, value, 2);
}
inline void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  put_le(bytes, at, value, 4);
}
inline void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  put_le(bytes, at, value, 8);
}

}  // namespace fennick::testing
