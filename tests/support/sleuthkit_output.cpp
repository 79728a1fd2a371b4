// fls lines: "N/M [* ]ADDRESS[(realloc)]:\tPATH[\tMTIME\tATIME\tCTIME\tCRTIME\tSIZE\tUID\tGID]".
#include "support/sleuthkit_output.h"

#include <charconv>
#include <regex>
#include <sstream>

#include "support/command.h"

namespace fennick::testing {

namespace {

// The whole text must be digits of an int64: "64" gives 64, while "64-128-2", "" or a value too
// large give nothing.
std::optional<std::int64_t> number(const std::string& text) {
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool deleted_in_place(const FlsEntry& entry) {
  return (entry.name_type == '-' || entry.name_type == 'r' || entry.name_type == 'd') &&
         (entry.meta_type == 'r' || entry.meta_type == 'd') && entry.deleted &&
         !entry.reallocated && !entry.orphan;
}

std::vector<FlsEntry> parse_fls(const std::string& output, bool long_fields) {
  // Groups: 1 and 2 the two type letters, 3 the deleted mark, 4 the whole address, 5 its leading
  // number, 6 the realloc mark, 7 everything after the tab.
  static const std::regex line_re(
      R"(^([^/ ])/([^/ ]) (\* )?((\d+)(?:-\d+-\d+)?)(\(realloc\))?:\t(.*)$)");
  std::vector<FlsEntry> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, line_re)) continue;
    FlsEntry e;
    e.name_type = m[1].str()[0];
    e.meta_type = m[2].str()[0];
    e.deleted = m[3].matched;
    e.address = m[4].str();
    // An address whose number does not fit an int64 leaves inode at -1.
    e.inode = number(m[5].str()).value_or(-1);
    e.reallocated = m[6].matched;
    std::string name = m[7].str();
    if (long_fields) {
      // -l appends seven fields: four times, the size, uid and gid.
      std::vector<std::string> cells;
      std::size_t start = 0;
      for (std::size_t tab; (tab = name.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(name.substr(start, tab - start));
      cells.push_back(name.substr(start));
      // A name and seven fields make at least 8 cells, and the size is the third from the end,
      // before uid and gid; a line with fewer cells or a size that is not a number is dropped.
      if (cells.size() < 8) continue;
      e.size = number(cells[cells.size() - 3]);
      if (!e.size) continue;
      std::size_t cut = name.size();
      // Counting seven tabs back from the end cuts the fields off while keeping any tab inside the
      // name itself.
      for (int i = 0; i < 7; ++i) cut = name.rfind('\t', cut - 1);
      name.resize(cut);
    }
    e.path = "/" + name;
    // Both the orphan folder itself and anything below it count as orphans.
    e.orphan = e.path == "/$OrphanFiles" || e.path.starts_with("/$OrphanFiles/");
    entries.push_back(e);
  }
  return entries;
}

std::vector<FlsEntry> fls_entries(const std::string& image, const std::string& options) {
  bool long_fields = false;
  std::istringstream words(options);
  // Only "-l" as a word of its own sets long_fields; a grouped flag such as "-rl" does not.
  for (std::string word; words >> word;) long_fields = long_fields || word == "-l";
  // Standard error goes to run_command's error text, so an unreadable image yields empty output
  // and no entries.
  return parse_fls(run_command("fls " + options + " " + shell_quote(image)).out, long_fields);
}

}  // namespace fennick::testing
