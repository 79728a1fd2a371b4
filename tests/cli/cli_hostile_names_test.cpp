// fennick-cli on a FAT volume whose deleted files have names that try to steer a terminal
// (window title, CSI, DEL, right-to-left override, tab and line break) next to ordinary
// Cyrillic, CJK and emoji names: scan in all three formats, the drive table and the log lines
// of recover show escapes and never a raw control. The image is made with mkfs.fat and
// mtools under placeholder names whose long-name entries are then given the real names
// (mtools refuses control characters and cannot write characters beyond U+FFFF).
//
// Then names that cannot be used as they stand, on FAT, exFAT and NTFS volumes made by
// make-hostile-names: "/", "\", ":" and the other characters Windows forbids, ".", "..", a
// NUL, a blank and an empty name, in deleted files and in the names of live folders that hold
// deleted files. Every such file is listed (as fls lists it, where fls does) and recovered
// inside the destination, below the folder its path names, with the right bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/command.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "text/display_width.h"
#include "volume/le_read.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct NamedFile {
  std::u16string name;  // the long name given to the deleted file
  std::string shown;    // how table, TSV and log lines show it
};

// Surrogate pairs sit inside one of the 5/6/2-character runs of a long-name entry.
const std::vector<NamedFile>& named_files() {
  static const std::vector<NamedFile> files = {
      {u"title\x1B]0;pwned\x07.txt", R"(title\x1B]0;pwned\x07.txt)"},
      {u"csi\x9B"
       u"2J del\x7F.txt",
       R"(csi\u{009B}2J del\x7F.txt)"},
      {u"invoice\x202Etxt.exe", R"(invoice\u{202E}txt.exe)"},
      {u"tab\there\nline.txt", R"(tab\x09here\x0Aline.txt)"},
      {u"Документ.txt", "Документ.txt"},
      {u"日本語のファイル.txt", "日本語のファイル.txt"},
      {u"smile \xD83D\xDE00.txt", "smile 😀.txt"},
  };
  return files;
}

// ASCII name of file f with as many characters as its real name: each 13-character piece
// (one long-name entry) starts with a letter for the file and one for the piece, so every
// entry of every placeholder is told apart.
std::u16string placeholder(std::size_t f, std::size_t length) {
  std::u16string name;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t in_piece = i % 13;
    name += in_piece == 0   ? static_cast<char16_t>(u'A' + f)
            : in_piece == 1 ? static_cast<char16_t>(u'a' + i / 13)
                            : u'z';
  }
  return name;
}

constexpr std::size_t unit_at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Rewrites the characters of every long-name entry of `from` with those of `to` (as long);
// returns the number of entries rewritten.
std::size_t rename_long_name(Bytes& img, const std::u16string& from, const std::u16string& to) {
  std::size_t rewritten = 0;
  const std::size_t pieces = (from.size() + 12) / 13;
  for (std::size_t at = 0; at + 32 <= img.size(); at += 32) {
    if (img[at + 11] != 0x0F) continue;
    for (std::size_t p = 0; p < pieces; ++p) {
      bool match = true;
      for (std::size_t i = 0; i < 13 && match; ++i) {
        const std::size_t k = 13 * p + i;
        const std::uint16_t want = k < from.size() ? from[k] : (k == from.size() ? 0 : 0xFFFF);
        match = volume::le16_or0(img, at + unit_at[i]) == want;
      }
      if (!match) continue;
      for (std::size_t i = 0; i < 13 && 13 * p + i < to.size(); ++i) {
        volume::write_le16(img, at + unit_at[i], to[13 * p + i]);
      }
      ++rewritten;
      break;
    }
  }
  return rewritten;
}

std::string utf8_of(const std::u16string& s) { return catalogue::utf16_to_utf8(s); }

// Code points of the text as "65 66 ..." (decimal), as the JSON check prints them.
std::string code_points_of(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += (out.empty() ? "" : " ") + std::to_string(static_cast<std::uint32_t>(c));
  }
  return out;
}

// Offsets of bytes that must never reach a terminal from a name: C0 controls other than the
// line feeds that end lines (and the tabs between TSV cells), DEL, C1 controls (C2 80..C2 9F)
// and U+202E. Empty when there is none.
std::string raw_controls(const std::string& text, bool tabs_allowed) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c0 = b < 0x20 && b != '\n' && !(tabs_allowed && b == '\t');
    const bool c1 =
        b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    const bool rlo = text.compare(i, 3, "\u202E") == 0;
    if (c0 || b == 0x7F || c1 || rlo) found += std::to_string(i) + " ";
  }
  return found;
}

class CliHostileNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    image = dir->path() + "/hostile.img";
    const std::string img = shell_quote(image);
    std::ofstream(dir->path() + "/data.bin") << std::string(3000, 'd');
    std::string script =
        "set -e; export MTOOLS_SKIP_CHECK=1 TZ=UTC SOURCE_DATE_EPOCH=1700000000; "
        "mkfs.fat -C -F 12 -n HOSTILE -i 1234ABCD --invariant " +
        img + " 1440 >/dev/null; ";
    // All files first, then the deletions: a later copy must not take a deleted file's
    // entries or clusters.
    std::string deletions;
    for (std::size_t f = 0; f < named_files().size(); ++f) {
      const std::string name = utf8_of(placeholder(f, named_files()[f].name.size()));
      script +=
          "mcopy -i " + img + " " + shell_quote(dir->path() + "/data.bin") + " ::" + name + "; ";
      deletions += "mdel -i " + img + " ::" + name + "; ";
    }
    script += deletions;
    const CommandResult made = run_command(script);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Bytes bytes = read_bytes(image);
    for (std::size_t f = 0; f < named_files().size(); ++f) {
      const std::u16string& name = named_files()[f].name;
      ASSERT_EQ(rename_long_name(bytes, placeholder(f, name.size()), name), (name.size() + 12) / 13)
          << "file " << f;
    }
    ASSERT_TRUE(write_bytes(image, bytes));
  }
  static void TearDownTestSuite() { dir.reset(); }

  static CommandResult cli(const std::string& args) { return run_cli(args); }

  static std::unique_ptr<TempDir> dir;
  static std::string image;
};

std::unique_ptr<TempDir> CliHostileNames::dir;
std::string CliHostileNames::image;

TEST_F(CliHostileNames, TableAndTsvShowTheEscapesAndNoRawControl) {
  for (const char* format : {"table", "tsv"}) {
    SCOPED_TRACE(format);
    const CommandResult r = cli(std::string("scan --format ") + format + " " + shell_quote(image));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(raw_controls(r.out, std::string(format) == "tsv"), "") << r.out;
    EXPECT_EQ(raw_controls(r.err, false), "") << r.err;
    const std::size_t rows = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    EXPECT_EQ(rows, named_files().size() + 1) << "a name's line break made a row of its own\n"
                                              << r.out;
    for (const NamedFile& f : named_files()) {
      if (std::string(format) == "tsv") {
        EXPECT_NE(r.out.find("\t" + f.shown + "\tC:\\\t3000\t"), std::string::npos)
            << f.shown << "\n"
            << r.out;
      } else {
        EXPECT_NE(r.out.find(" " + f.shown + " "), std::string::npos) << f.shown << "\n" << r.out;
      }
    }
  }
}

// Names in the aligned table: the path column starts at the same terminal column on every
// line (wide characters take two columns, combining marks none).
TEST_F(CliHostileNames, TableColumnsLineUpOnTheEscapedNames) {
  const CommandResult r = cli("scan --format table " + shell_quote(image));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::size_t> columns;
  std::size_t start = 0;
  for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.out.substr(start, end - start);
    const std::size_t at = line.find(start == 0 ? "path" : "C:\\");
    ASSERT_NE(at, std::string::npos) << line;
    columns.push_back(text::display_width(std::string_view(line).substr(0, at)));
  }
  ASSERT_EQ(columns.size(), named_files().size() + 1);
  for (const std::size_t c : columns) EXPECT_EQ(c, columns.front()) << r.out;
}

TEST_F(CliHostileNames, JsonParsesBackToTheNamesCodePoints) {
  const std::string json = dir->path() + "/scan.json";
  const CommandResult r =
      cli("scan --format json " + shell_quote(image) + " > " + shell_quote(json));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_text(json);
  EXPECT_EQ(raw_controls(text, false), "") << text;
  const CommandResult names = run_command(
      "python3 -c 'import json, sys\n"
      "for r in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
      "    print(\" \".join(str(ord(c)) for c in r[\"name\"]))' " +
      shell_quote(json));
  ASSERT_EQ(names.exit_code, 0) << names.err << text;
  for (const NamedFile& f : named_files()) {
    EXPECT_NE(names.out.find(code_points_of(f.name) + "\n"), std::string::npos)
        << utf8_of(f.name) << "\n"
        << names.out;
  }
}

// The log lines name the recovered files: escaped as well. The files on disk keep their
// names as the destination's naming rule made them.
TEST_F(CliHostileNames, RecoverLogLinesShowTheEscapes) {
  TempDir out;
  const CommandResult r = cli("recover --to " + shell_quote(out.path()) + " " + shell_quote(image));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(raw_controls(r.err, false), "") << r.err;
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out.path())) {
    ++files;
    const std::string name = e.path().filename().string();
    std::string shown;
    for (const NamedFile& f : named_files()) {
      // safe_component turned C0 controls and DEL into "_"; C1 and bidi controls stay.
      std::string on_disk = utf8_of(f.name);
      for (char& c : on_disk) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
      }
      if (on_disk != name) continue;
      shown = f.shown;
      for (const std::string_view kept : {R"(\x1B)", R"(\x07)", R"(\x7F)", R"(\x09)", R"(\x0A)"}) {
        for (std::size_t at; (at = shown.find(kept)) != std::string::npos;)
          shown.replace(at, kept.size(), "_");
      }
    }
    ASSERT_FALSE(shown.empty()) << "unexpected output file " << name;
    EXPECT_NE(r.err.find(" Undeleted successfully: " + out.path() + "/" + shown + "\n"),
              std::string::npos)
        << shown << "\n"
        << r.err;
  }
  EXPECT_EQ(files, named_files().size());
}

// A volume's path from the command line, as the drive table and the error lines show it.
TEST_F(CliHostileNames, DriveTableAndErrorLinesEscapeVolumePaths) {
  const std::string odd = dir->path() + "/vol\x1B]0;pwned\x07\xC2\x9B.img";
  fs::copy_file(image, odd, fs::copy_options::overwrite_existing);
  const std::string shown = dir->path() + R"(/vol\x1B]0;pwned\x07\u{009B}.img)";
  const CommandResult drives = cli("drives --format tsv " + shell_quote(odd));
  ASSERT_EQ(drives.exit_code, 0) << drives.err;
  EXPECT_EQ(raw_controls(drives.out, true), "") << drives.out;
  // A whole volume: its partition cell is empty.
  EXPECT_NE(drives.out.find("\t" + shown + "\t\n"), std::string::npos) << drives.out;

  const CommandResult missing = cli("scan " + shell_quote(odd + ".missing"));
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(raw_controls(missing.err, false), "") << missing.err;
  EXPECT_NE(missing.err.find("cannot read volume " + shown + ".missing"), std::string::npos)
      << missing.err;
}

// ---------------------------------------------------------------- volumes with hostile names

// One deleted file of a make-hostile-names volume, from IMAGE.names.
struct HostileFile {
  std::string folder, name;  // as the volume stores them ("" for the root / for no name)
  std::int64_t size = 0;
  std::string sha256;
  std::string shown_path, shown_name;  // as a scan lists the file
  std::string output;                  // below the destination, folders kept
  bool fls = false;                    // fls lists it under the stored names
};

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string to_hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

std::vector<HostileFile> read_hostile_files(const std::string& path) {
  std::vector<HostileFile> files;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cut(line);
    for (std::string cell; std::getline(cut, cell, '\t');) cells.push_back(cell);
    if (line.back() == '\t') cells.emplace_back();
    if (cells.size() != 8) continue;
    files.push_back({from_hex(cells[0]), from_hex(cells[1]), std::stoll(cells[2]), cells[3],
                     from_hex(cells[4]), from_hex(cells[5]), from_hex(cells[6]), cells[7] == "1"});
  }
  return files;
}

// The body file's reading rule: "\\" is one backslash, "\xHH" a byte, any other backslash
// itself.
std::string unescape_terminal_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

class CliHostileNameVolumes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    image_ = fixture_image(GetParam());
    if (image_.empty()) {
      GTEST_SKIP() << GetParam()
                   << " missing: make-hostile-names builds the exFAT and NTFS volumes only as "
                      "root, with /dev/fuse, loop devices, exfat-fuse and ntfs-3g";
    }
    files_ = read_hostile_files(image_ + ".names");
    ASSERT_FALSE(files_.empty()) << image_ << ".names";
  }

  static CommandResult cli(const std::string& args) { return run_cli(args); }

  std::string image_;
  std::vector<HostileFile> files_;
};

// Each file is listed once, with its name as stored (or "_" for none) and its folder path, a
// "\" of a folder name shown as "_" so that the path has its true depth.
TEST_P(CliHostileNameVolumes, ScanListsEveryFileUnderItsOwnName) {
  TempDir dir;
  const std::string json = dir.path() + "/scan.json";
  const CommandResult r =
      cli("scan --format json " + shell_quote(image_) + " > " + shell_quote(json));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const CommandResult listed = run_command(
      "python3 -c 'import json, sys\n"
      "for r in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
      "    print(\"\\t\".join([r[\"path\"].encode().hex(), r[\"name\"].encode().hex(),"
      " str(r[\"size\"])]))' " +
      shell_quote(json));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::multiset<std::string> rows;
  std::stringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) rows.insert(line);
  for (const HostileFile& f : files_) {
    const std::string row =
        to_hex(f.shown_path) + "\t" + to_hex(f.shown_name) + "\t" + std::to_string(f.size);
    EXPECT_EQ(rows.count(row), 1u) << "path " << f.shown_path << " name " << f.shown_name << "\n"
                                   << listed.out;
  }
  EXPECT_EQ(rows.size(), files_.size()) << listed.out;
}

// The independent reader lists the same files under the same names on the same image.
TEST_P(CliHostileNameVolumes, FlsListsTheSameFiles) {
  if (!have_program("fls")) GTEST_SKIP() << "needs The Sleuth Kit (fls)";
  const CommandResult fls = run_command("fls -r -d -p " + shell_quote(image_));
  ASSERT_EQ(fls.exit_code, 0) << fls.err;
  for (const HostileFile& f : files_) {
    if (!f.fls) continue;
    const std::string path = (f.folder.empty() ? "" : f.folder + "/") + f.name;
    EXPECT_NE(fls.out.find(":\t" + path + "\n"), std::string::npos) << path << "\n" << fls.out;
  }
}

// Recovery with folders kept writes each file, with its bytes, at its output path inside the
// destination and nothing else anywhere: a name's "/" or "\" makes no folder, a folder's
// ":" hides nothing below it, "." and ".." stay names.
TEST_P(CliHostileNameVolumes, RecoverWritesEveryFileInsideTheDestination) {
  TempDir dir;
  const std::string out = dir.path() + "/out";
  const CommandResult r =
      cli("recover --keep-folders --to " + shell_quote(out) + " " + shell_quote(image_));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> written;  // relative path -> sha256
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file())
      written[fs::relative(e.path(), out).string()] = sha256_of(e.path().string());
  }
  std::map<std::string, std::string> expected;
  for (const HostileFile& f : files_) expected[f.output] = f.sha256;
  EXPECT_EQ(written, expected);
  // Nothing beside the destination.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir.path())) beside.push_back(e.path().string());
  EXPECT_EQ(beside, std::vector<std::string>{out});
}

// The body file writes the catalogue's path separators as "/" and a "/" inside a name as its
// escape: read back, each line has the file's folders and name as the scan lists them.
TEST_P(CliHostileNameVolumes, BodyFileKeepsEachNameOneComponent) {
  const CommandResult r = cli("scan --format bodyfile " + shell_quote(image_));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::multiset<std::string> shown;
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(raw_controls(line, false), "") << line;
    const std::size_t start = line.find('|') + 1;
    const std::string field = line.substr(start, line.find('|', start) - start);
    ASSERT_TRUE(field.ends_with(" (deleted)")) << field;
    std::string components;
    std::stringstream cut(field.substr(0, field.size() - 10));
    for (std::string part; std::getline(cut, part, '/');)
      components += to_hex(unescape_terminal_text(part)) + ".";
    shown.insert(components);
  }
  for (const HostileFile& f : files_) {
    std::string components = to_hex("C:") + ".";
    const std::string folder = f.shown_path.substr(3);
    if (!folder.empty()) components += to_hex(folder.substr(0, folder.size() - 1)) + ".";
    components += to_hex(f.shown_name) + ".";
    EXPECT_EQ(shown.count(components), 1u) << f.shown_path << f.shown_name << "\n" << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliHostileNameVolumes,
                         ::testing::Values("names-fat.img", "names-exfat.img", "names-ntfs.img"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(6, name.find('.') - 6);
                         });

}  // namespace
}  // namespace fennick::testing
