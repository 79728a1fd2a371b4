// The hash manifest files of a recovery run.
#include "workflow/recovery_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "output/folder_as_requester.h"
#include "text/utf8_units.h"

namespace fennick::workflow {

namespace {

// Tabs, line breaks and backslashes in a TSV value become \t, \n, \r and \\; every other
// control, a bidirectional control and a byte that is not valid UTF-8 become \xHH (by byte)
// or \u{HHHH} (by code point), so that a name from a volume cannot break a row or reorder
// what a reader shows.
std::string tsv_value(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const ::fennick::text::Utf8Unit u = ::fennick::text::next_utf8_unit(text, at);
    char escape[16];
    if (u.valid && u.code_point == '\t') {
      out += "\\t";
    } else if (u.valid && u.code_point == '\n') {
      out += "\\n";
    } else if (u.valid && u.code_point == '\r') {
      out += "\\r";
    } else if (u.valid && u.code_point == '\\') {
      out += "\\\\";
    } else if (!u.valid || (u.code_point < 0x80 && ::fennick::text::needs_visible_escape(u.code_point))) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(u.code_point));
      out += escape;
    } else if (::fennick::text::needs_visible_escape(u.code_point)) {
      std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(u.code_point));
      out += escape;
    } else {
      out.append(text, at, u.length);
    }
    at += u.length;
  }
  return out;
}

// A new file only, in the folder: a file already there (an earlier run's manifest, or
// anything else of the person's) is never truncated, and a link or FIFO there is not followed
// or blocked on, as the open fails on it; the run refuses to start instead.
int create_in(int folder, const std::string& name) {
  return ::openat(folder, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

}  // namespace

std::string sha256sum_line(const std::string& sha256, const std::string& path) {
  std::string escaped;
  bool needs_escape = false;
  for (const char c : path) {
    if (c == '\\') {
      escaped += "\\\\";
      needs_escape = true;
    } else if (c == '\n') {
      escaped += "\\n";
      needs_escape = true;
    } else if (c == '\r') {
      escaped += "\\r";
      needs_escape = true;
    } else {
      escaped += c;
    }
  }
  return (needs_escape ? "\\" : "") + sha256 + "  " + escaped + "\n";
}

std::string manifest_tsv_header() {
  return "path\tdrive\tsource\trecord\tsize\tquality\toutcome\tzero_ranges\tsha256\n";
}

std::string manifest_tsv_row(const ManifestEntry& e) {
  std::string ranges;
  for (const auto& [first, end] : e.zero_ranges) {
    if (!ranges.empty()) ranges += ',';
    ranges += std::to_string(first) + "-" + std::to_string(end - 1);
  }
  return tsv_value(e.relative_path) + "\t" + tsv_value(e.drive) + "\t" + tsv_value(e.source) +
         "\t" + std::to_string(e.record_no) + "\t" + std::to_string(e.size) + "\t" +
         std::to_string(e.quality) + "\t" + e.outcome + "\t" + ranges + "\t" + e.sha256 + "\n";
}

RecoveryManifest::~RecoveryManifest() { close(); }

bool RecoveryManifest::start(int list_fd, int table_fd) {
  list_fd_ = list_fd;
  table_fd_ = table_fd;
  return write(table_fd_, manifest_tsv_header());
}

bool RecoveryManifest::open(const std::string& path,
                            const std::optional<output::Requester>& requester) {
  const std::size_t slash = path.rfind('/');
  const std::string folder_path =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  // The folder is resolved as the person the program works for would resolve it.
  const output::OpenedFolder folder = output::open_folder_as(folder_path, false, requester);
  if (folder.fd < 0) {
    errno = folder.error;
    return false;
  }
  const int list = create_in(folder.fd, name);
  const int table = list < 0 ? -1 : create_in(folder.fd, name + ".tsv");
  if (table < 0) {
    // Both files or neither: the list made a moment ago goes again, if its name still
    // holds that file.
    const int error = errno;
    struct stat made {};
    struct stat now {};
    if (list >= 0 && ::fstat(list, &made) == 0 &&
        ::fstatat(folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == now.st_dev && made.st_ino == now.st_ino) {
      ::unlinkat(folder.fd, name.c_str(), 0);
    }
    if (list >= 0) ::close(list);
    ::close(folder.fd);
    errno = error;
    return false;
  }
  // As every file the run makes, they are the person's when the folder is theirs.
  struct stat st {};
  if (requester && ::fstat(folder.fd, &st) == 0 && st.st_uid == requester->uid) {
    (void)::fchown(list, requester->uid, requester->gid);
    (void)::fchown(table, requester->uid, requester->gid);
  }
  ::close(folder.fd);
  return start(list, table);
}

bool RecoveryManifest::write(int fd, const std::string& text) {
  if (failed_) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool RecoveryManifest::add(const ManifestEntry& entry) {
  if (list_fd_ < 0 || table_fd_ < 0) return false;
  bool ok = write(table_fd_, manifest_tsv_row(entry));
  // A file with no hash (it could not be read back) has no line sha256sum could check.
  if (!entry.sha256.empty())
    ok = write(list_fd_, sha256sum_line(entry.sha256, entry.relative_path)) && ok;
  return ok;
}

bool RecoveryManifest::close() {
  for (int* fd : {&list_fd_, &table_fd_}) {
    if (*fd < 0) continue;
    if (::close(*fd) != 0 && !failed_) {
      failed_ = true;
      error_ = errno;
    }
    *fd = -1;
  }
  if (failed_) errno = error_;
  return !failed_;
}

}  // namespace fennick::workflow
