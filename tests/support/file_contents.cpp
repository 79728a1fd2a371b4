// Whole-file reads and writes through one stream call each; SHA-256 through sha256sum, the
// independent tool the tests check against.
#include "support/file_contents.h"

#include <fstream>

#include "support/command.h"

namespace fennick::testing {

namespace {

template <typename Container>
Container read_all(const std::string& path) {
  // Opening at the end (ate) makes tellg the file size, so the container is sized once and filled
  // by a single read after seeking back to the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened gives an empty container, the same as an empty file.
  if (!in) return {};
  Container bytes(static_cast<std::size_t>(in.tellg()), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Keeps only what the read delivered, so if fewer bytes arrived, the trailing zeros are dropped.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  return read_all<std::vector<std::uint8_t>>(path);
}

std::string read_text(const std::string& path) { return read_all<std::string>(path); }

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // True only if both the open and the write succeeded.
  return static_cast<bool>(out);
}

std::string sha256_of(const std::string& path) {
  const CommandResult r = run_command("sha256sum " + shell_quote(path));
  // sha256sum prints the 64 hex digits first and the name after them; a non-zero exit, as for a
  // missing file, gives an empty string.
  return r.exit_code == 0 ? r.out.substr(0, 64) : std::string();
}

}  // namespace fennick::testing
