// Truth files: a header line, then path, size, sha256, state (and shown) separated by tabs.
#include "support/truth_files.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>

namespace fennick::testing {

namespace {

// The tab-separated cells of a line, empty ones kept.
std::vector<std::string> cells_of(const std::string& line) {
  // "a\t\tb" gives "a", "" and "b", and a trailing tab gives an empty last cell.
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

}  // namespace

std::vector<TruthEntry> read_truth(const std::string& image) {
  std::vector<TruthEntry> entries;
  const std::string file = image + ".truth.tsv";
  std::ifstream in(file);
  std::string line;
  // A missing or empty truth file gives no rows and no failure.
  if (!std::getline(in, line)) return entries;
  const bool with_shown = line == "path\tsize\tsha256\tstate\tshown";
  if (!with_shown && line != "path\tsize\tsha256\tstate") {
    ADD_FAILURE() << file << ": unknown header: " << line;
    return entries;
  }
  const std::size_t columns = with_shown ? 5 : 4;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = cells_of(line);
    TruthEntry e;
    // A row without a tab falls back to the whole line here so cells[1] is never read out of
    // range; such a row then fails the column check.
    const std::string& size = cells.size() > 1 ? cells[1] : line;
    const auto parsed = std::from_chars(size.data(), size.data() + size.size(), e.size);
    if (cells.size() != columns || parsed.ec != std::errc() ||
        parsed.ptr != size.data() + size.size()) {
      ADD_FAILURE() << file << ": bad row: " << line;
      continue;
    }
    e.path = cells[0];
    e.sha256 = cells[2];
    e.state = cells[3];
    // Without the fifth column the shown path is the written one.
    e.shown = with_shown ? cells[4] : cells[0];
    entries.push_back(e);
  }
  return entries;
}

}  // namespace fennick::testing
