// fennick-cli scan, recover and wipe: scan the named volumes, select files with the filter
// and sort options, then print, recover or wipe them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_view.h"
#include "cli/bodyfile.h"
#include "cli/cli_commands.h"
#include "cli/option_parser.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "messages/message_catalogue.h"
#include "messages/message_ids.h"
#include "messages/status_channel.h"
#include "run/run_control.h"
#include "text/date_time.h"
#include "workflow/record_text.h"
#include "workflow/recovery_run.h"
#include "workflow/scan_run.h"
#include "workflow/wipe_run.h"

namespace fennick::cli {

namespace {

using catalogue::FoundFile;

// One --record value: "C:42" gives letter 'c' (always lowercased) and record 42, while a bare "42"
// keeps letter 0 and so matches record 42 on every drive.
struct RecordPick {
  char letter = 0;  // 0: any drive
  std::int32_t record_no = 0;
};

// Everything parse_scan_options fills in for one command. The filter goes to the catalogue view,
// while the second size bound and the record picks are applied afterwards, record by record, in
// select_records.
struct ScanOptions {
  CommonOptions common;
  catalogue::Filter filter;
  // Strict bound: with --max-size 100 a file of 99 bytes stays and one of 100 bytes is dropped.
  std::optional<std::int64_t> max_size;  // a second, upper size bound
  std::vector<RecordPick> records;
  int sort_key = catalogue::sort_none;
  bool sort_given = false;
  std::string destination;
  bool keep_folders = false;
  bool file_times = true;  // recovered files get the found files' modified times
  bool yes = false;
  bool deep = false;      // --deep: read each volume whole after the ordinary scan
  bool bodyfile = false;  // scan --format bodyfile: a timeline's body file, not a table
  std::string manifest;   // recover --manifest FILE
};

enum class Command { scan, recover, wipe };

// Base-10 strtoll with the whole text required: "12abc" fails at 'a', "" fails at once, and a
// value past the range of long long fails through errno. Leading blanks and a '+' sign are
// accepted, as strtoll skips and reads them.
bool parse_int64(const std::string& text, std::int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so it is cleared first, or an older error would reject a
  // good number.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

// A letter is taken only when it is followed by ':', so "c:" leaves an empty number and fails. The
// number must fit in int32, so "4294967296" is refused.
bool parse_record_pick(const std::string& text, RecordPick& pick) {
  std::string number = text;
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    pick.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    number = text.substr(2);
  }
  std::int64_t n = 0;
  if (!parse_int64(number, n) || n < INT32_MIN || n > INT32_MAX) return false;
  pick.record_no = static_cast<std::int32_t>(n);
  return true;
}

// A name's position in this list is the key handed to catalogue::sort_catalogue, so reordering the
// list changes which sort each name selects.
const std::vector<std::string> sort_names = {"none", "name",    "path",    "status",
                                             "size", "created", "modified"};

// Values become OptionDefinition::id through a cast and are cast back in take. Only the options in
// the command's own table can arrive there.
enum class ScanOption {
  format,
  name,
  modified_from,
  modified_to,
  created_from,
  created_to,
  min_size,
  max_size,
  deep,
  hide_overwritten,
  hide_temporary,
  record,
  sort,
  to,            // recover only
  keep_folders,  // recover only
  no_times,      // recover only
  manifest,      // recover only
  yes,           // wipe only
};

// No one-letter form and no custom missing-value text, so a missing value reads "--NAME needs a
// value".
constexpr OptionDefinition scan_option(std::string_view name, ScanOption id, bool takes_value) {
  return {name, static_cast<int>(id), takes_value};
}

// The options of the command: the selection and --format, and those of recover or wipe.
std::vector<OptionDefinition> scan_option_table(Command command) {
  // The selection options that scan, recover and wipe all share.
  std::vector<OptionDefinition> table = {
      scan_option("format", ScanOption::format, true),
      scan_option("name", ScanOption::name, true),
      scan_option("modified-from", ScanOption::modified_from, true),
      scan_option("modified-to", ScanOption::modified_to, true),
      scan_option("created-from", ScanOption::created_from, true),
      scan_option("created-to", ScanOption::created_to, true),
      scan_option("min-size", ScanOption::min_size, true),
      scan_option("max-size", ScanOption::max_size, true),
      scan_option("deep", ScanOption::deep, false),
      scan_option("hide-overwritten", ScanOption::hide_overwritten, false),
      scan_option("hide-temporary", ScanOption::hide_temporary, false),
      scan_option("record", ScanOption::record, true),
      scan_option("sort", ScanOption::sort, true),
  };
  // These exist only for recover, so, for example, "scan --to DIR" is rejected as an unknown
  // option by the parser.
  if (command == Command::recover) {
    table.push_back(scan_option("to", ScanOption::to, true));
    table.push_back(scan_option("keep-folders", ScanOption::keep_folders, false));
    table.push_back(scan_option("no-times", ScanOption::no_times, false));
    table.push_back(scan_option("manifest", ScanOption::manifest, true));
  }
  if (command == Command::wipe) table.push_back(scan_option("yes", ScanOption::yes, false));
  return table;
}

// Parses the options of scan, recover and wipe. The exit status when the program ends here.
std::optional<int> parse_scan_options(Command command, const std::vector<std::string>& args,
                                      ScanOptions& o, messages::StatusChannel& channel) {
  // A terminal gets the aligned table, and a pipe or file gets TSV. A later --format overrides
  // this.
  o.common.format = default_output_format(stdout);
  auto& f = o.filter;
  // -1 means no date option has been seen yet, 0 means modified and 1 means created. The first
  // date option fixes the kind.
  int date_kind = -1;
  // Both bounds start fully open, so giving only --modified-from leaves the upper end unlimited.
  f.date_from = text::Timestamp::earliest();
  f.date_to = text::Timestamp::latest();
  // A date bound; "" when taken, else the usage error.
  const auto date_option = [&](int kind, bool from, const std::string& v) -> std::string {
    // The same kind may be repeated, and the last value wins. Mixing, for example, --modified-from
    // with --created-to is an error.
    if (date_kind >= 0 && date_kind != kind) {
      return "modified and created dates cannot be combined";
    }
    const auto d = text::parse_timestamp(v);
    if (!d) return "not a date (YYYY-MM-DD): " + v;
    date_kind = kind;
    // A day given as the lower bound starts at 00:00; as the upper bound it takes in the
    // whole day, up to the start of the next, as the filter dialog stores them.
    const bool day_only = v.size() <= 10;
    if (from) {
      f.date_from = *d;
    } else {
      f.date_to = day_only ? text::day_after(*d) : *d;
    }
    return {};
  };
  // Called for each parsed argument in command-line order. It returns "" when the argument is
  // taken, or else the usage error text. Every operand is a volume name.
  const auto take = [&](const ParsedArgument& argument) -> std::string {
    const std::string& v = argument.value;
    if (argument.id == ParsedArgument::operand) {
      o.common.volumes.push_back(v);
      return {};
    }
    std::int64_t n = 0;
    const auto which = static_cast<ScanOption>(argument.id);
    switch (which) {
      case ScanOption::format:
        // "bodyfile" counts only for scan. For recover or wipe it falls through to
        // parse_output_format, which refuses it. A later --format table resets the body-file
        // choice.
        o.bodyfile = v == "bodyfile" && command == Command::scan;
        if (!o.bodyfile && !parse_output_format(v, o.common.format)) {
          return "unknown format: " + v;
        }
        break;
      case ScanOption::name:
        f.name_on = true;
        f.name_part = v;
        break;
      case ScanOption::modified_from:
        return date_option(0, true, v);
      case ScanOption::modified_to:
        return date_option(0, false, v);
      case ScanOption::created_from:
        return date_option(1, true, v);
      case ScanOption::created_to:
        return date_option(1, false, v);
      // Negative sizes are refused. --min-size goes into the catalogue filter, while --max-size is
      // kept apart and checked in select_records.
      case ScanOption::min_size:
      case ScanOption::max_size:
        if (!parse_int64(v, n) || n < 0) {
          return (which == ScanOption::min_size ? "--min-size" : "--max-size") +
                 std::string(" needs a number of bytes: ") + v;
        }
        if (which == ScanOption::min_size) {
          f.size_on = true;
          f.size_mode = 0;
          f.size_limit = n;
        } else {
          o.max_size = n;
        }
        break;
      case ScanOption::deep:
        o.deep = true;
        break;
      case ScanOption::hide_overwritten:
        f.hide_overwritten = true;
        break;
      case ScanOption::hide_temporary:
        f.hide_temporary = true;
        break;
      case ScanOption::record: {
        RecordPick pick;
        if (!parse_record_pick(v, pick)) return "--record needs [LETTER:]NUMBER: " + v;
        // Picks accumulate, and a record is kept when any one of them matches.
        o.records.push_back(pick);
        break;
      }
      case ScanOption::sort: {
        const auto it = std::find(sort_names.begin(), sort_names.end(), v);
        if (it == sort_names.end()) return "unknown sort key: " + v;
        o.sort_key = static_cast<int>(it - sort_names.begin());
        o.sort_given = true;
        break;
      }
      case ScanOption::to:
        o.destination = v;
        break;
      case ScanOption::keep_folders:
        o.keep_folders = true;
        break;
      case ScanOption::no_times:
        o.file_times = false;
        break;
      case ScanOption::manifest:
        // "--manifest=" hands over an empty value, which is refused here.
        if (v.empty()) return "--manifest needs a file name";
        o.manifest = v;
        break;
      case ScanOption::yes:
        o.yes = true;
        break;
    }
    return {};
  };
  const std::vector<OptionDefinition> table = scan_option_table(command);
  // A value means parsing already ended the command (for example, a usage error) with that exit
  // status.
  if (const std::optional<int> end = parse_command_arguments(args, table, channel, take)) {
    return end;
  }
  // The date filter is switched on only after all options are read, since the kind is settled only
  // then.
  if (date_kind >= 0) {
    f.date_on = true;
    f.date_kind = static_cast<std::uint8_t>(date_kind);
  }
  // These checks come after parsing, so the order of options and operands on the line does not
  // matter.
  if (o.common.volumes.empty()) return usage_error("no volume given");
  if (command == Command::recover && o.destination.empty()) {
    return usage_error("recover needs --to DIR");
  }
  if (command == Command::wipe && !o.yes) {
    return usage_error("wipe destroys what is left of the selected files; confirm with --yes");
  }
  return std::nullopt;
}

// What one command works with: the named volumes, the catalogue of their scan, the run and
// the console.
struct Session {
  // channel is a reference, so a Session must not outlive the channel passed to run.
  workflow::DriveList drives;
  catalogue::Catalogue catalogue;
  run::RunControl run;
  messages::StatusChannel& channel;
};

// Scans every named volume; false when one could not be read or scanned.
bool scan_named_volumes(const ScanOptions& o, Session& session) {
  // Volumes that could not be loaded only clear readable. The scan goes on with those that were
  // loaded.
  LoadedDrives loaded = load_named_volumes(o.common.volumes, false);
  session.drives = std::move(loaded.drives);
  // Ticking every loaded drive makes scan_ticked_drives scan each one of them.
  for (auto& d : session.drives) d.ticked = true;
  // A terminal shows the scan line at once: no pause before the volume is read.
  workflow::ScanSettings settings;
  settings.pause_before_scan = std::chrono::milliseconds(0);
  settings.deep = o.deep;
  const workflow::ScanSummary summary = workflow::scan_ticked_drives(
      session.drives, session.catalogue, session.run, session.channel, settings);
  // The logged count is deleted records minus wiped ones.
  session.channel.log(
      session.channel.text(messages::recoverable_files) +
      std::to_string(session.catalogue.deleted_count() - session.catalogue.wiped_count()));
  // False if any volume was unreadable or any scan did not complete, even though the catalogue
  // still holds what was found.
  return loaded.readable && summary.all_scanned;
}

// Catalogue indexes of the selected records, in catalogue order.
std::vector<std::int32_t> select_records(const ScanOptions& o, Session& session) {
  // The sort runs before the view is built, so the selection follows the sorted order. Without
  // --sort, the catalogue's own order is kept.
  if (o.sort_given) catalogue::sort_catalogue(session.catalogue, o.sort_key);
  catalogue::CatalogueView view;
  view.filter = o.filter;
  view.build_row_map(session.catalogue, 0, catalogue::any_drive, 0);
  std::vector<std::int32_t> chosen;
  for (const std::int32_t i : view.row_map) {
    const FoundFile& r = session.catalogue.files()[static_cast<std::size_t>(i)];
    // A file is kept only when its size is below the bound.
    if (o.max_size && !(r.size < *o.max_size)) continue;
    // With no --record given, every filtered record stays. Otherwise a pick must match the record
    // number, and its letter too unless the letter is 0.
    if (!o.records.empty()) {
      bool picked = false;
      for (const RecordPick& p : o.records) {
        picked |= p.record_no == r.record_no && (p.letter == 0 || p.letter == r.drive_letter);
      }
      if (!picked) continue;
    }
    chosen.push_back(i);
  }
  return chosen;
}

// Drive letters are printed in upper case.
std::string upper_letter(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

void print_records(const std::vector<std::int32_t>& chosen, const catalogue::Catalogue& catalogue,
                   OutputFormat format) {
  OutputTable table;
  // Columns marked true are right-aligned in the table and written as bare numbers in JSON when
  // the cell is an integer.
  table.columns = {{"drive"},
                   {"record", true},
                   {"name"},
                   {"path"},
                   {"size", true},
                   {"quality", true},
                   {"status"},
                   {"created"},
                   {"modified"},
                   // Added last, so that readers of the first nine columns read on as before.
                   {"deep", true}};
  // Rows are built on demand from chosen, captured by reference, so the table is valid only during
  // the print_table call below.
  table.made_rows = chosen.size();
  table.make_row = [&chosen, &catalogue](std::size_t row, std::vector<std::string>& cells) {
    const FoundFile& r = catalogue.files()[static_cast<std::size_t>(chosen[row])];
    const int word = workflow::status_message(r.quality);
    cells.resize(10);
    cells[0] = upper_letter(r.drive_letter);
    cells[1] = std::to_string(r.record_no);
    cells[2] = r.name.view();
    cells[3] = r.path.view();
    cells[4] = std::to_string(r.size);
    cells[5] = std::to_string(r.quality);
    // A negative status message id leaves the status cell empty.
    cells[6] = word < 0 ? std::string() : messages::get_message(messages::english_base, word);
    cells[7] = text::format_timestamp(r.created);
    cells[8] = text::format_timestamp(r.modified);
    // Written as 1 or 0, so the numeric column stays a number in JSON.
    cells[9] = r.found_by_deep_scan ? "1" : "0";
  };
  print_table(table, format, stdout);
}

int recover_selected(const ScanOptions& o, const std::vector<std::int32_t>& chosen,
                     output::DestinationFolder& destination, Session& session) {
  workflow::RecoverySettings settings;
  settings.destination = o.destination;
  // This is the folder opened in run before the scan, not the path looked up again.
  settings.held_destination = &destination;
  settings.keep_folders = [&o] { return o.keep_folders; };
  settings.file_times = o.file_times;
  settings.manifest_path = o.manifest;
  const workflow::RecoverySummary summary = workflow::recover_files(
      session.drives, session.catalogue, chosen, settings, session.run, session.channel);
  // Returns exit_some_failed when at least one file failed and exit_done otherwise.
  return summary.any_failed ? exit_some_failed : exit_done;
}

int wipe_selected(const std::vector<std::int32_t>& chosen, Session& session) {
  const workflow::WipeSummary summary =
      workflow::wipe_files(session.drives, session.catalogue, chosen, session.run, session.channel,
                           [&session](std::int32_t i, engine::WipeOutcome) {
                             // Clears the selected flag of each record the callback reports. The
                             // outcome itself is not looked at.
                             session.catalogue.files()[static_cast<std::size_t>(i)].selected = 0;
                           });
  return summary.any_failed ? exit_some_failed : exit_done;
}

int run(Command command, const std::vector<std::string>& args, messages::StatusChannel& channel) {
  ScanOptions o;
  if (const std::optional<int> end = parse_scan_options(command, args, o, channel)) return *end;
  Session session{{}, {}, {}, channel};
  // Stop signals act on session.run for the whole command, including the scan and the recovery or
  // wipe.
  const StopSignals signals(session.run, StopSignals::Repeat::ends_program);
  // The destination is opened once, before the scan, and held: what its name stands for
  // later (a link put there during a long scan) changes nothing.
  output::DestinationFolder destination;
  // This fails before any volume is scanned, so a bad destination costs no scan time.
  if (command == Command::recover &&
      !workflow::open_destination_folder(o.destination, destination)) {
    // errno is saved at once, since the fprintf and terminal_text calls below could overwrite it.
    const int error = errno;
    std::fprintf(stderr, "fennick-cli: cannot use %s as the destination folder: %s\n",
                 terminal_text(o.destination).c_str(),
                 terminal_text(error == ENOTDIR ? "not a folder" : std::strerror(error)).c_str());
    return exit_usage;
  }
  // An unreadable volume does not stop the command. Selection and output use whatever was scanned.
  const bool readable = scan_named_volumes(o, session);
  const std::vector<std::int32_t> chosen = select_records(o, session);
  int result = exit_done;
  if (command == Command::scan) {
    if (o.bodyfile) {
      print_bodyfile(chosen, session.catalogue, stdout);
    } else {
      print_records(chosen, session.catalogue, o.common.format);
    }
  } else if (command == Command::recover) {
    result = recover_selected(o, chosen, destination, session);
  } else {
    result = wipe_selected(chosen, session);
  }
  if (result == exit_usage) return result;
  // An unreadable volume turns any other result into exit_unreadable. For example, a recovery that
  // finished but skipped one unreadable volume still exits with exit_unreadable.
  return readable ? result : exit_unreadable;
}

}  // namespace

// The three public commands differ only in the Command they pass to run.
int run_scan(const std::vector<std::string>& args, messages::StatusChannel& channel) {
  return run(Command::scan, args, channel);
}
int run_recover(const std::vector<std::string>& args, messages::StatusChannel& channel) {
  return run(Command::recover, args, channel);
}
int run_wipe(const std::vector<std::string>& args, messages::StatusChannel& channel) {
  return run(Command::wipe, args, channel);
}

}  // namespace fennick::cli
