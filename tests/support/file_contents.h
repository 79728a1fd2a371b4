// Whole files read and written in one go, and a file's SHA-256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fennick::testing {

// The bytes of a file, read in one call (images are tens of MiB, too many for a byte-wise
// iterator in a build without optimisation); empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);
// The same as text.
std::string read_text(const std::string& path);
// Replaces the file's content with the bytes; false when that failed.
bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// SHA-256 of a file as lower-case hex (sha256sum), empty when it cannot be read.
std::string sha256_of(const std::string& path);

}  // namespace fennick::testing
