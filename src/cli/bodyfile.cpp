// Body-format lines of found files.
#include "cli/bodyfile.h"

#include <algorithm>

#include "cli/terminal_text.h"
#include "text/date_time.h"

namespace fennick::cli {

namespace {

// Seconds since 1970 of a found file's date, or 0 for none (the body format's "unknown").
std::int64_t unix_seconds(text::Timestamp value) {
  const auto when = text::unix_time_of(value);
  return when ? when->seconds : 0;
}

}  // namespace

std::string bodyfile_line(const catalogue::FoundFile& r) {
  // "C:\Docs\" + "a.txt" -> "C:/Docs/a.txt (deleted)", escaped like every other text that
  // leaves the program. Only the catalogue path's separators become "/": a "/" inside a name is
  // written as its escape, as is '|' (the field separator), and a name's "\" stays a
  // backslash, so that no name reads as a folder.
  std::string escaped;
  const std::string_view path = r.path.view();
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    append_terminal_text(escaped, path.substr(start, end - start), "/|");
    if (end < path.size()) escaped += '/';
    start = end + 1;
  }
  append_terminal_text(escaped, r.name.view(), "/|");
  escaped += " (deleted)";
  const std::int64_t modified = unix_seconds(r.modified);
  const std::int64_t created = unix_seconds(r.created);
  return "0|" + escaped + "|" + std::to_string(r.record_no) + "|0|0|0|" +
         std::to_string(std::max<std::int64_t>(r.size, 0)) + "|0|" + std::to_string(modified) +
         "|0|" + std::to_string(created) + "\n";
}

void print_bodyfile(const std::vector<std::int32_t>& chosen, const catalogue::Catalogue& catalogue,
                    std::FILE* out) {
  for (const std::int32_t i : chosen) {
    const std::string line = bodyfile_line(catalogue.files()[static_cast<std::size_t>(i)]);
    std::fwrite(line.data(), 1, line.size(), out);
  }
  std::fflush(out);
}

}  // namespace fennick::cli
