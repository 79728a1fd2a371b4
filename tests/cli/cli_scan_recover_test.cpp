// fennick-cli scan, recover and wipe on the fixture images, checked against the files the
// fixture makers wrote (their truth files) and against the images' own hashes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/command.h"
#include "support/file_contents.h"
#include "support/fixtures.h"
#include "support/shown_names.h"
#include "support/temp_dir.h"
#include "support/truth_files.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;

// Each line becomes a row and the header line is row 0. Every tab splits, so empty cells are kept:
// "a\t\tb" gives {"a", "", "b"}, and a line ending in a tab gives a last empty cell.
std::vector<std::vector<std::string>> split_tsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
      const std::size_t tab = line.find('\t', start);
      // With no tab left, the substring runs to the end of the line, so the last cell is pushed
      // before the loop stops.
      cells.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// One data row of the scan's TSV, as parse_scan fills it; the member order matters because
// parse_scan builds it by aggregate initialisation.
struct ScanRow {
  std::string drive, record, name, path, status, created, modified;
  long long size = 0;
  int quality = 0;
  // "/DOCS/OLD/name" from "C:\DOCS\OLD\" and the name.
  std::string volume_path() const {
    // From "C:\DOCS\OLD\" the first two characters go, leaving "\DOCS\OLD\", which the loop turns
    // into "/DOCS/OLD/" before the name is added; a path shorter than three characters is kept
    // whole.
    std::string p = path.size() >= 3 ? path.substr(2) : path;
    for (char& c : p)
      if (c == '\\') c = '/';
    return p + name;
  }
};

// A recovery of every listed file ends with status 0 only when each comes back whole: a file
// graded overwritten is copied, but its content is likely another file's.
std::int64_t overwritten_rows(const std::vector<ScanRow>& rows) {
  // Counts only the exact status text "Overwritten"; any other status counts as whole.
  return std::count_if(rows.begin(), rows.end(),
                       [](const ScanRow& r) { return r.status == "Overwritten"; });
}
// The exit code a full recovery is expected to end with: 1 if one or more rows are overwritten,
// whatever their number, else 0.
int recover_all_status(const std::vector<ScanRow>& rows) { return overwritten_rows(rows) ? 1 : 0; }

// The deep-scan mark came last, so that readers of the first nine columns read on as before.
const char* scan_header =
    "drive\trecord\tname\tpath\tsize\tquality\tstatus\tcreated\tmodified\tdeep";

// Row 0 is the header and is skipped. The empty check also fails the test when the scan printed
// nothing.
std::vector<ScanRow> parse_scan(const std::string& out) {
  std::vector<ScanRow> rows;
  const auto cells = split_tsv(out);
  EXPECT_FALSE(cells.empty());
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const auto& c = cells[i];
    // A row needs all ten columns and a deep mark of "0"; any other row fails the test but is left
    // out, so the rows after it still get checked.
    if (c.size() != 10 || c[9] != "0") {
      ADD_FAILURE() << "row with " << c.size() << " cells";
      continue;
    }
    // Cells 4 and 5 are the numbers; std::stoll and std::stoi throw on text that is not a number,
    // which ends the test.
    rows.push_back({c[0], c[1], c[2], c[3], c[6], c[7], c[8], std::stoll(c[4]), std::stoi(c[5])});
  }
  return rows;
}

// Deleted short names lose their first character to the deletion mark, which the scanner
// shows as "_"; folder names too. Otherwise names compare without case (FAT keeps 8.3 names
// upper case on disk).
bool same_volume_path(const std::string& ours, const std::string& truth) {
  // Both paths are cut into their components and compared pair by pair with same_component.
  std::vector<std::string> a, b;
  auto split = [](const std::string& p, std::vector<std::string>& out) {
    std::stringstream ss(p);
    std::string part;
    // Empty parts are dropped, so "/A//B/" and "A/B" give the same components.
    while (std::getline(ss, part, '/'))
      if (!part.empty()) out.push_back(part);
  };
  split(ours, a);
  split(truth, b);
  // Paths of different depth never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_component(a[i], b[i])) return false;
  }
  return true;
}

// Only deleted files that hold bytes are expected back whole; empty files and every other state
// are not checked for content.
bool expected_intact(const TruthEntry& f) {
  return f.size > 0 && (f.state == "deleted" || f.state == "deleted-in-folder" ||
                        f.state == "deleted-fragmented");
}

// Runs once for each image that INSTANTIATE_TEST_SUITE_P names below.
class CliOnImage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    image = fixture_image(GetParam());
    if (image.empty()) {
      // An NTFS image that was not made skips the test; any other missing image fails it.
      if (GetParam() == "ntfs.img") GTEST_SKIP() << "NTFS image not made (needs root and FUSE)";
      FAIL() << GetParam() << " missing";
    }
    truth = read_truth(image);
    ASSERT_FALSE(truth.empty());
  }
  // Each scan checks the exit code and the exact header before parsing; an empty options string
  // only leaves an extra space in the command.
  std::vector<ScanRow> scan(const std::string& options = "") {
    const CommandResult r = run_cli("scan --format tsv " + options + " " + shell_quote(image));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), scan_header);
    return parse_scan(r.out);
  }
  // Matches on size and on path, and takes the first row that fits; the pointer is into rows and
  // is good only while that vector lives.
  const ScanRow* find_row(const std::vector<ScanRow>& rows, const TruthEntry& f) {
    for (const ScanRow& row : rows) {
      if (row.size == f.size && same_volume_path(row.volume_path(), f.path)) return &row;
    }
    return nullptr;
  }
  std::string image;
  std::vector<TruthEntry> truth;
};

TEST_P(CliOnImage, ScanListsEveryDeletedFileWithItsPathAndSize) {
  const std::vector<ScanRow> rows = scan();
  for (const TruthEntry& f : truth) {
    // rfind with position 0 tests for the "deleted" prefix, so all three deleted states count;
    // empty files are not required to be listed.
    if (f.state.rfind("deleted", 0) != 0 || f.size == 0) continue;
    EXPECT_NE(find_row(rows, f), nullptr) << f.path << " (" << f.state << ") not listed";
  }
  for (const ScanRow& row : rows) {
    EXPECT_EQ(row.drive, "C");
    EXPECT_EQ(row.path.substr(0, 3), "C:\\");
    // Only on FAT is each listed size above zero.
    if (GetParam() != "ntfs.img") {
      EXPECT_GT(row.size, 0) << "FAT files of size 0 are not listed";
    }
  }
}

// The listing is written row by row in all three formats: the same rows in the same order,
// and the log lines before it when both streams go to one file.
TEST_P(CliOnImage, TheThreeFormatsListTheSameRowsAfterTheLogLines) {
  const CommandResult tsv = run_cli("scan --format tsv " + shell_quote(image));
  ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
  auto rows = split_tsv(tsv.out);
  // A header and at least two rows, so that the order of the rows is really compared.
  ASSERT_GT(rows.size(), 2u);
  rows.erase(rows.begin());

  TempDir dir;
  const std::string json = dir.path() + "/scan.json";
  ASSERT_EQ(
      run_cli("scan --format json " + shell_quote(image) + " > " + shell_quote(json)).exit_code, 0);
  // Python reads the JSON array and prints each object's values in the TSV's column order, joined
  // by tabs, so the output can be compared with the TSV rows cell for cell; the UTF-8 setting
  // keeps non-ASCII names from failing to print.
  const CommandResult as_tsv = run_command(
      "PYTHONIOENCODING=utf-8 python3 -c 'import json, sys\n"
      "for r in json.load(open(sys.argv[1])):\n"
      "    print(\"\\t\".join(str(r[k]) for k in sys.argv[2].split()))' " +
      shell_quote(json) + " 'drive record name path size quality status created modified deep'");
  ASSERT_EQ(as_tsv.exit_code, 0) << as_tsv.err;
  EXPECT_EQ(split_tsv(as_tsv.out), rows);

  // Standard error is merged into the same output, so the log lines and the table come in the
  // order they were written.
  const CommandResult table = run_cli("scan --format table " + shell_quote(image) + " 2>&1");
  ASSERT_EQ(table.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(table.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("drive  ", 0) == 0; });
  ASSERT_NE(header, lines.end());
  // If the end-of-scan line is missing, end_scan is lines.end(), which is not before the header,
  // and the check below fails.
  const auto end_scan = std::find(lines.begin(), lines.end(), " End scan C:\\");
  EXPECT_LT(end_scan, header) << "a log line came after the listing began";
  // Every line after the table's header must be a row, one per TSV row.
  ASSERT_EQ(static_cast<std::size_t>(lines.end() - header - 1), rows.size());
  // The column just after the "record" heading: with "drive  record" at the start, find gives 7
  // and record_end is 13, so a right-aligned record number must end at character 13.
  const std::size_t record_end = header->find("record") + 6;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& line = *(header + 1 + static_cast<std::ptrdiff_t>(i));
    EXPECT_NE(line.find(rows[i][2]), std::string::npos) << line;
    // Numbers are right-aligned under their heading.
    EXPECT_EQ(line.substr(0, record_end).ends_with(rows[i][1]), true) << line;
  }
}

TEST_P(CliOnImage, RecoverGivesTheOriginalBytesAndLeavesTheImageAlone) {
  // Hashed before anything runs, so the last check can tell whether scan or recover wrote to the
  // image.
  const std::string before = sha256_of(image);
  const std::vector<ScanRow> rows = scan();
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep folders" : "flat");
    TempDir out;
    const CommandResult r = run_cli("recover --to " + shell_quote(out.path()) +
                                    (keep ? " --keep-folders " : " ") + shell_quote(image));
    // A run that copies an overwritten file still ends with 1, so the expected code comes from the
    // scan's rows.
    ASSERT_EQ(r.exit_code, recover_all_status(rows)) << r.err;
    EXPECT_NE(r.err.find(" Start undelete"), std::string::npos);
    EXPECT_NE(r.err.find(" Undeleted successfully: " + out.path()), std::string::npos);
    EXPECT_NE(r.err.find(" End undelete"), std::string::npos);
    // Only whole files count as recovered; the overwritten ones are told apart.
    const std::int64_t overwritten = overwritten_rows(rows);
    // With 12 rows and one overwritten this is " Files recovered: 11, overwritten: 1, not
    // recovered: 0\n"; with none overwritten the middle part is left out.
    const std::string counts =
        " Files recovered: " +
        std::to_string(static_cast<std::int64_t>(rows.size()) - overwritten) +
        (overwritten ? ", overwritten: " + std::to_string(overwritten) : std::string()) +
        ", not recovered: 0\n";
    EXPECT_NE(r.err.find(counts), std::string::npos) << r.err;
    std::multiset<std::string> hashes;
    std::size_t files = 0;
    // Folders are skipped; only regular files are counted and hashed.
    for (const auto& e : fs::recursive_directory_iterator(out.path())) {
      if (!e.is_regular_file()) continue;
      ++files;
      hashes.insert(sha256_of(e.path().string()));
    }
    EXPECT_EQ(files, rows.size()) << "one output file per listed file, none lost to a clash";
    for (const TruthEntry& f : truth) {
      if (!expected_intact(f)) continue;
      const ScanRow* row = find_row(rows, f);
      ASSERT_NE(row, nullptr) << f.path;
      // With folders kept, the file is found at its volume path; flat, its hash must appear
      // exactly once among all the outputs, which also fails if another output has the same bytes.
      if (keep) {
        std::string rel = row->volume_path();
        EXPECT_EQ(sha256_of(out.path() + rel), f.sha256) << f.path;
      } else {
        EXPECT_EQ(hashes.count(f.sha256), 1u) << f.path;
      }
    }
  }
  EXPECT_EQ(sha256_of(image), before) << "scanning and recovering never write to the volume";
}

// Recovered files carry the found file's modified time as the scan lists it (FAT times are
// local wall-clock times, NTFS ones UTC); with --no-times they carry the time of recovery.
TEST_P(CliOnImage, RecoveredFilesCarryTheModifiedTimeTheScanLists) {
  const std::vector<ScanRow> rows = scan();
  // NTFS times are compared in UTC, FAT times in this process's local zone.
  const bool utc = GetParam() == "ntfs.img";
  for (const bool times : {true, false}) {
    SCOPED_TRACE(times ? "with times" : "--no-times");
    TempDir out;
    // Taken before the run, so a file given the time of recovery cannot be older than this.
    const std::time_t started = std::time(nullptr);
    const CommandResult r = run_cli("recover --keep-folders --to " + shell_quote(out.path()) +
                                    (times ? " " : " --no-times ") + shell_quote(image));
    ASSERT_EQ(r.exit_code, recover_all_status(rows)) << r.err;
    std::size_t checked = 0;
    for (const TruthEntry& f : truth) {
      if (!expected_intact(f)) continue;
      const ScanRow* row = find_row(rows, f);
      ASSERT_NE(row, nullptr) << f.path;
      struct stat st {};
      ASSERT_EQ(::stat((out.path() + row->volume_path()).c_str(), &st), 0) << f.path;
      if (!times) {
        // The one second of slack lets a file time that falls in the second before started still
        // pass: started 100 with st_mtime 99 passes.
        EXPECT_GE(st.st_mtime + 1, started) << f.path;
        continue;
      }
      // The file's time, cut to the second and formatted as the scan's modified column, must equal
      // that column exactly.
      std::tm fields{};
      if (utc) {
        gmtime_r(&st.st_mtime, &fields);
      } else {
        localtime_r(&st.st_mtime, &fields);
      }
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
      EXPECT_EQ(text, row->modified) << f.path;
      ++checked;
    }
    if (times) {
      // Keeps the test from passing when no file was checked.
      EXPECT_GT(checked, 0u);
    }
  }
}

TEST_P(CliOnImage, SelectionOptionsPickRecords) {
  const std::vector<ScanRow> all = scan();
  ASSERT_GT(all.size(), 3u);
  const std::vector<ScanRow> by_record =
      scan("--record C:" + all[2].record + " --record " + all[0].record);
  ASSERT_EQ(by_record.size(), 2u);
  EXPECT_EQ(by_record[0].record, all[0].record);
  EXPECT_EQ(by_record[1].record, all[2].record);

  // Every row must be above 10000 bytes and no row larger than the one before it; an empty result
  // passes this part.
  const std::vector<ScanRow> big = scan("--min-size 10000 --sort size");
  for (std::size_t i = 0; i < big.size(); ++i) {
    EXPECT_GT(big[i].size, 10000);
    if (i > 0) {
      EXPECT_GE(big[i - 1].size, big[i].size);
    }
  }
  // The name filter is expected to ignore case, so each name is upper-cased before the search, and
  // at least one row must match.
  const std::vector<ScanRow> named = scan("--name REPORT");
  for (const ScanRow& row : named) {
    std::string upper = row.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(upper.find("REPORT"), std::string::npos) << row.name;
  }
  EXPECT_FALSE(named.empty());
}

// The wipe runs on a copy, so the shared fixture image is never changed.
TEST_P(CliOnImage, WipeRemovesOnlyTheChosenFile) {
  TempDir dir;
  const std::string copy = dir.path() + "/copy.img";
  fs::copy_file(image, copy);
  const std::vector<ScanRow> rows = scan();
  const ScanRow* victim = nullptr;
  // The loop runs to the end, so the victim is the last row whose name holds either text; the
  // pointer stays valid while rows lives.
  for (const ScanRow& row : rows) {
    if (row.name.find("Meeting") != std::string::npos ||
        row.name.find("Report for May") != std::string::npos)
      victim = &row;
  }
  ASSERT_NE(victim, nullptr);
  const CommandResult r =
      run_cli("wipe --yes --record " + victim->record + " " + shell_quote(copy));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" Wiped successfully: " + victim->name), std::string::npos) << r.err;

  const CommandResult again = run_cli("scan --format tsv " + shell_quote(copy));
  const std::vector<ScanRow> after = parse_scan(again.out);
  // Exactly one row fewer after the wipe, and no remaining row has the victim's name together with
  // its size.
  EXPECT_EQ(after.size(), rows.size() - 1);
  for (const ScanRow& row : after) {
    EXPECT_FALSE(row.name == victim->name && row.size == victim->size);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CliOnImage,
                         ::testing::Values("fat12.img", "fat16.img", "fat32.img", "ntfs.img"),
                         [](const auto& info) {
                           // Test names end in the image name without its extension, such as
                           // "fat12".
                           return info.param.substr(0, info.param.find('.'));
                         });

// Exit code 2 stands for a usage error and 3 for a volume that cannot be read; each message need
// only appear somewhere in standard error.
TEST(CliScanTest, UsageErrorsAndUnreadableVolumes) {
  const std::string fat16 = fixture_image("fat16.img");
  ASSERT_FALSE(fat16.empty());
  struct Case {
    std::string args;
    int exit_code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wipe " + shell_quote(fat16), 2, "confirm with --yes"},
      {"recover " + shell_quote(fat16), 2, "recover needs --to DIR"},
      {"scan", 2, "no volume given"},
      {"scan --sort colour " + shell_quote(fat16), 2, "unknown sort key: colour"},
      {"scan --modified-from 2024-13-01 " + shell_quote(fat16), 2, "not a date"},
      {"scan --modified-from 2024-01-01 --created-to 2024-02-01 " + shell_quote(fat16), 2,
       "cannot be combined"},
      {"scan --record X " + shell_quote(fat16), 2, "--record needs"},
      {"scan /nonexistent.img", 3, "cannot read volume /nonexistent.img"},
      {"recover --to /proc/fennick-cannot " + shell_quote(fat16), 2,
       "cannot use /proc/fennick-cannot as the destination folder"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run_cli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

// The argument forms: "--" ends the options, so that an image whose name starts with "-" can
// be named; "--OPTION=VALUE" is "--OPTION VALUE"; options may stand before, between and after
// volumes, and the global ones before or after the command word. Every mistake is a usage
// error of its own, with the usage after it; no abbreviation of an option is taken, an option
// that takes no value refuses one, and a command's own options are refused by the others.
TEST(CliScanTest, ArgumentFormsAndTheirUsageErrors) {
  const std::string fat12 = fixture_image("fat12.img");
  ASSERT_FALSE(fat12.empty());
  TempDir dir;
  // A name starting with "-" would be taken for an option unless it comes after "--" or is written
  // with a leading "./".
  const std::string card = dir.path() + "/-card.img";
  fs::copy_file(fat12, card);
  fs::create_directories(dir.path() + "/out");
  const std::string card_hash = sha256_of(card);
  // Every command runs inside the temporary folder, so the relative names "-card.img" and "out"
  // point into it.
  const auto in_dir = [&dir](const std::string& args) {
    return run_command("cd " + shell_quote(dir.path()) + " && " + quoted_cli_path() + " " + args);
  };
  // The baseline every same_rows case must match byte for byte; more than one row is needed so
  // that the size sort is really tested.
  const CommandResult plain = in_dir("scan --format tsv --sort size ./-card.img");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_GT(parse_scan(plain.out).size(), 1u);

  enum class Expect {
    same_rows,     // exit 0, the rows of the plain scan
    no_rows,       // exit 0, the header alone
    drive_row,     // exit 0, -card.img as drive C:'s source
    usage,         // exit 0, the usage on stdout
    usage_error,   // exit 2, "fennick-cli: MESSAGE", a blank line and the usage on stderr
    volume_error,  // exit 3, MESSAGE on stderr
  };
  struct Case {
    std::string args;
    Expect expect;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"scan --format tsv --sort size -- -card.img", Expect::same_rows, ""},
      {"scan --format=tsv --sort=size -- -card.img", Expect::same_rows, ""},
      {"scan ./-card.img --sort=size --format tsv", Expect::same_rows, ""},
      {"--lang=English scan --format tsv --sort size -- -card.img", Expect::same_rows, ""},
      {"scan --format tsv --lang English --sort size -- -card.img", Expect::same_rows, ""},
      {"scan --format tsv --name -card -- -card.img", Expect::no_rows, ""},
      {"drives --format=tsv -- -card.img", Expect::drive_row, ""},
      {"scan --help --colour", Expect::usage, ""},
      {"wipe -h", Expect::usage, ""},
      // After "--" every argument is a volume.
      {"scan --format tsv -- -card.img --deep", Expect::volume_error, "cannot read volume --deep"},
      {"scan -- --help", Expect::volume_error, "cannot read volume --help"},
      // Unknown options, also a name that only begins like one.
      {"scan -card.img", Expect::usage_error, "unknown option: -card.img"},
      {"scan --colour ./-card.img", Expect::usage_error, "unknown option: --colour"},
      {"scan --dee ./-card.img", Expect::usage_error, "unknown option: --dee"},
      {"scan -hx ./-card.img", Expect::usage_error, "unknown option: -hx"},
      {"scan --colour --help", Expect::usage_error, "unknown option: --colour"},
      {"--colour scan ./-card.img", Expect::usage_error, "unknown command: --colour"},
      {"scan --deep=1 ./-card.img", Expect::usage_error, "unknown option: --deep=1"},
      {"wipe --yes=no ./-card.img", Expect::usage_error, "unknown option: --yes=no"},
      // A missing value.
      {"scan ./-card.img --sort", Expect::usage_error, "--sort needs a value"},
      {"recover ./-card.img --to", Expect::usage_error, "--to needs a value"},
      {"--lang", Expect::usage_error, "--lang needs a language name"},
      {"drives --format", Expect::usage_error, "--format needs table, tsv or json"},
      {"recover --to out --manifest= ./-card.img", Expect::usage_error,
       "--manifest needs a file name"},
      {"scan --", Expect::usage_error, "no volume given"},
      // Options of another command.
      {"scan --to out ./-card.img", Expect::usage_error, "unknown option: --to"},
      {"scan --keep-folders ./-card.img", Expect::usage_error, "unknown option: --keep-folders"},
      {"wipe --to=out --yes ./-card.img", Expect::usage_error, "unknown option: --to=out"},
      {"recover --yes --to out ./-card.img", Expect::usage_error, "unknown option: --yes"},
      {"drives --sort size", Expect::usage_error, "unknown option: --sort"},
      {"clean --record 5 --tips ./-card.img", Expect::usage_error, "unknown option: --record"},
  };
  // SCOPED_TRACE names the arguments in any failure inside the switch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult r = in_dir(c.args);
    switch (c.expect) {
      case Expect::same_rows:
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
        break;
      case Expect::no_rows:
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(scan_header) + "\n");
        break;
      case Expect::drive_row:
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The header and exactly one drive row, whose first cell is the drive and seventh the
        // source file.
        ASSERT_EQ(split_tsv(r.out).size(), 2u) << r.out;
        EXPECT_EQ(split_tsv(r.out)[1].at(0), "C:");
        EXPECT_EQ(split_tsv(r.out)[1].at(6), "-card.img");
        break;
      case Expect::usage:
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("Usage: fennick-cli ")) << r.out;
        EXPECT_EQ(r.err, "");
        break;
      case Expect::usage_error:
        EXPECT_EQ(r.exit_code, 2);
        // The message, a blank line and the usage, with nothing written on standard output.
        EXPECT_TRUE(r.err.starts_with("fennick-cli: " + c.message + "\n\nUsage: fennick-cli "))
            << r.err;
        EXPECT_EQ(r.out, "");
        break;
      case Expect::volume_error:
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        break;
    }
  }
  // No case may change the image, and none may leave a file in out, since every recover case here
  // fails before it copies.
  EXPECT_EQ(sha256_of(card), card_hash);
  EXPECT_TRUE(fs::is_empty(dir.path() + "/out"));
}

TEST(CliScanTest, AVolumeOfNoKnownFileSystemIsADriveErrorAndTheOthersAreScanned) {
  const std::string fat12 = fixture_image("fat12.img");
  ASSERT_FALSE(fat12.empty());
  TempDir dir;
  const std::string blank = dir.path() + "/blank.img";
  // 2 << 20 is 2,097,152 zero bytes, which no file system is found in.
  std::ofstream(blank, std::ios::binary) << std::string(2 << 20, '\0');
  const CommandResult r =
      run_cli("scan --format tsv " + shell_quote(blank) + " " + shell_quote(fat12));
  // The exit code is 3 even though rows were listed, because one volume failed.
  EXPECT_EQ(r.exit_code, 3);
  // The zero volume, first, becomes C: and fails; fat12 becomes D: and is still scanned to its
  // end.
  EXPECT_NE(r.err.find(" Scan C:\\ ...\n ERROR: Drive Error\n Scan D:\\ ...\n End scan D:\\\n"),
            std::string::npos)
      << r.err;
  const std::vector<ScanRow> rows = parse_scan(r.out);
  EXPECT_FALSE(rows.empty());
  // Every row comes from D:, the only volume that could be read.
  for (const ScanRow& row : rows) EXPECT_EQ(row.drive, "D");
}

}  // namespace
}  // namespace fennick::testing
