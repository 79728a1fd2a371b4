// Folder listings through lstat, each regular file hashed with sha256sum.
#include "support/tree_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/command.h"
#include "support/file_contents.h"

namespace fennick::testing {

namespace fs = std::filesystem;

std::string tree_listing(const std::string& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  // The first error ends the walk, so an unreadable folder cuts the listing short instead of being
  // skipped.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    // An entry that vanished between the walk and lstat is left out.
    if (::lstat(path.c_str(), &st) != 0) continue;
    const char* kind = S_ISREG(st.st_mode)    ? "file"
                       : S_ISDIR(st.st_mode)  ? "folder"
                       : S_ISLNK(st.st_mode)  ? "link"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                                              : "other";
    // With folder "/tmp/x", the entry "/tmp/x/a/b" is listed as "/a/b".
    std::string line = path.substr(folder.size()) + " " + kind + " " + std::to_string(st.st_ino);
    if (!S_ISDIR(st.st_mode)) {
      // A modified time of 2 s and 5 ns becomes 2000000005.
      line += " " + std::to_string(st.st_size) + " " +
              std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    }
    // sha256_of gives an empty text when hashing fails, so the line then ends in a space.
    if (S_ISREG(st.st_mode)) line += " " + sha256_of(path);
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path(), ec).string();
    lines.push_back(line);
  }
  // Sorting makes the result independent of the order the directory walk returns entries in.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string entries_changed(const std::string& before, const std::string& after) {
  std::set<std::string> now;
  std::istringstream later(after);
  for (std::string line; std::getline(later, line);) now.insert(line);
  std::string lost;
  std::istringstream earlier(before);
  for (std::string line; std::getline(earlier, line);) {
    // Lines are compared whole, so any change of size, time, inode or hash reports the old line;
    // lines only in after are ignored.
    if (now.count(line) == 0) lost += line + "\n";
  }
  return lost;
}

std::vector<std::string> folder_listing(const std::string& folder) {
  // On failure the output is empty and so is the list; a name holding a newline would come back as
  // two names.
  const CommandResult r = run_command("ls -A1 " + shell_quote(folder));
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    names.push_back(r.out.substr(start, end - start));
    // Output ending in "\n" leaves start at the end, so "a\nb\n" gives just "a" and "b".
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fennick::testing
