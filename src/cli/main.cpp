// fennick-cli: the command-line front end over the same engines as the desktop program. Here:
// the usage, the options every command shares (--help, --version, --lang) and the command word.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/console_channel.h"
#include "cli/option_parser.h"
#include "cli/stored_settings.h"
#include "cli/terminal_text.h"
#include "fennick/version.h"
#include "messages/message_catalogue.h"
#include "messages/status_channel.h"

namespace fennick::cli {

// Written to stdout for --help and to stderr after every usage error.
void print_usage(std::FILE* out) {
  std::fputs(
      "Usage: fennick-cli [--lang NAME] COMMAND [OPTIONS] [VOLUME...]\n"
      "\n"
      "Finds deleted files on FAT12, FAT16, FAT32, exFAT and NTFS volumes (image files or block\n"
      "devices). Volumes get drive letters from C: in the order given.\n"
      "\n"
      "Commands:\n"
      "  drives [VOLUME...]   the drive table: letter, caption, file system, cluster size,\n"
      "                       total and free bytes (with no volume: the machine's FAT,\n"
      "                       exFAT and NTFS block devices)\n"
      "  scan [SELECT] VOLUME...\n"
      "                       scan the volumes and list the deleted files found: drive,\n"
      "                       record, name, path, size, quality, status, created, modified,\n"
      "                       deep (1: found by the deep scan); with --format bodyfile,\n"
      "                       a body file for mactime -b instead\n"
      "  recover [SELECT] --to DIR [--keep-folders] [--no-times] [--manifest FILE] VOLUME...\n"
      "                       recover the selected files into DIR (with their folder path\n"
      "                       below DIR when --keep-folders is given), each with the found\n"
      "                       file's modified time (not with --no-times); --manifest writes\n"
      "                       FILE (sha256sum lines, paths below DIR: cd DIR && sha256sum\n"
      "                       -c FILE) and FILE.tsv (drive, source, record, size, quality,\n"
      "                       outcome, byte ranges written as zeros, SHA-256 of each file)\n"
      "  wipe [SELECT] --yes VOLUME...\n"
      "                       destroy the directory entries or MFT records of the selected\n"
      "                       files so they can no longer be found (writes to the volume)\n"
      "  clean [--entries] [--tips] [--free-space] VOLUME\n"
      "                       on the mounted volume: take the free MFT records (NTFS),\n"
      "                       overwrite the cluster tips past each file's end, overwrite\n"
      "                       the free space; in this order, through the file system\n"
      "                       (exit status 1 when a job ends with errors or is stopped,\n"
      "                       3 when the volume is not mounted)\n"
      "\n"
      "Selection (SELECT):\n"
      "  --name TEXT              part of the file name (a-z without case)\n"
      "  --modified-from DATE     modified after the start of DATE (YYYY-MM-DD[ HH:MM[:SS]])\n"
      "  --modified-to DATE       modified before the end of DATE\n"
      "  --created-from DATE, --created-to DATE   the same for the creation date\n"
      "  --min-size BYTES         larger than BYTES\n"
      "  --max-size BYTES         smaller than BYTES\n"
      "  --hide-overwritten       leave out files whose first cluster is in use again\n"
      "  --hide-temporary         leave out names with TMP or TEMP, paths with TEMP\n"
      "  --record [LETTER:]N      only the file with this record number (repeatable)\n"
      "  --sort none|name|path|status|size|created|modified\n"
      "  --deep                   after the scan, read each volume whole for folders the\n"
      "                           scan cannot reach (lost parents, an earlier file system\n"
      "                           after a quick format; FAT volumes); found folders with no\n"
      "                           known parent go under \"Lost folders\"\n"
      "\n"
      "Options:\n"
      "  --format table|tsv|json  output format (table on a terminal, tsv otherwise);\n"
      "                           scan also takes bodyfile (The Sleuth Kit's body format)\n"
      "  --lang NAME              language of the log lines (English name, own name or base);\n"
      "                           without it, the language chosen in the desktop program\n"
      "  --help                   this text\n"
      "  --version                the version\n"
      "\n"
      "Exit status: 0 done, 1 some file could not be recovered or wiped, 2 bad usage,\n"
      "3 a volume could not be read.\n",
      out);
}

// Every usage error goes through here, so each one ends the program with exit status 2 and a full
// usage text.
int usage_error(const std::string& what) {
  // `what` may quote an argument, which may hold anything a file name can.
  std::fprintf(stderr, "fennick-cli: %s\n\n", terminal_text(what).c_str());
  print_usage(stderr);
  return exit_usage;
}

namespace {

// The options every command takes, before or after its word; their ids lie above any
// command's own.
enum class GlobalOption { help = 1 << 16, version, lang };

// Only help has a short form (-h); lang is the only one that takes a value, and its text is the
// error shown when the value is missing.
constexpr OptionDefinition global_options[] = {
    {"help", static_cast<int>(GlobalOption::help), false, {}, 'h'},
    {"version", static_cast<int>(GlobalOption::version)},
    {"lang", static_cast<int>(GlobalOption::lang), true, "--lang needs a language name"},
};

// A linear search by id. Because the global ids start at 1 << 16, no command's own option (ids
// below 65536) can be mistaken for one.
bool is_global_option(int id) {
  return std::any_of(std::begin(global_options), std::end(global_options),
                     [id](const OptionDefinition& definition) { return definition.id == id; });
}

// Acts on a global option: the usage or the version (the program ends), or the language of
// the log lines. The exit status when the program ends here.
std::optional<int> apply_global_option(const ParsedArgument& option,
                                       messages::StatusChannel& channel) {
  // Help and version end the program with exit status 0; lang only changes the channel and lets
  // parsing go on.
  switch (static_cast<GlobalOption>(option.id)) {
    case GlobalOption::help:
      print_usage(stdout);
      return exit_done;
    case GlobalOption::version:
      std::printf("fennick-cli %s\n", fennick::version);
      return exit_done;
    // The name is looked up with find_language and the channel is given the language's base; an
    // unknown name ends the program with a usage error.
    case GlobalOption::lang: {
      const messages::Language* found = messages::find_language(option.value);
      if (!found) return usage_error("unknown language: " + option.value);
      channel.set_language(found->base);
      return std::nullopt;
    }
  }
  // Reached only for an id that is not one of the three enumerators; such an option is treated as
  // if acted on.
  return std::nullopt;
}

}  // namespace

std::optional<int> parse_command_arguments(const std::vector<std::string>& args,
                                           std::span<const OptionDefinition> own,
                                           messages::StatusChannel& channel,
                                           const ArgumentTaker& take) {
  // The command's own definitions come first, then the global ones, so one parse recognises both
  // kinds wherever they stand.
  std::vector<OptionDefinition> table(own.begin(), own.end());
  table.insert(table.end(), std::begin(global_options), std::end(global_options));
  // Interleaved order lets options and volumes mix freely, e.g. "scan c.img --name a d.img".
  const ParsedArguments parsed = parse_arguments(args, table, OperandOrder::interleaved);
  // In the order given: what stands before a bad argument still counts (--help first wins).
  for (const ParsedArgument& argument : parsed.items) {
    // Global options act the moment they are met: "--lang X --help" prints the usage after
    // switching the language, and any option after --help is never looked at.
    if (is_global_option(argument.id)) {
      if (const std::optional<int> end = apply_global_option(argument, channel)) return end;
      continue;
    }
    // The first error the command's taker reports ends parsing; arguments after it are not handed
    // to the taker.
    if (const std::string error = take(argument); !error.empty()) return usage_error(error);
  }
  // The parser's own error is reported only after every argument before it has been acted on, so
  // "--help --bogus" prints the usage and exits 0.
  if (parsed.error != ArgumentError::none) return usage_error(parsed.error_text);
  return std::nullopt;
}

}  // namespace fennick::cli

int main(int argc, char** argv) {
  using namespace fennick;
  // The desktop program's language choice applies here too; --lang overrides it.
  cli::ConsoleChannel console;
  // Root reads only root's own file.
  const std::optional<uid_t> owner =
      ::geteuid() == 0 ? std::optional<uid_t>(0) : std::optional<uid_t>();
  // The stored language is applied before any argument is read, so a --lang before or after the
  // command word overrides it.
  if (const auto stored = cli::stored_language(cli::settings_file_path(), owner)) {
    console.set_language(*stored);
  }
  // Options that apply to every command may stand before it (here) or after it (with the
  // command's own).
  const cli::ParsedArguments parsed =
      cli::parse_arguments(std::vector<std::string>(argv + 1, argv + argc), cli::global_options,
                           cli::OperandOrder::command_ends_options);
  // Global options before the command word are acted on in the order given, exactly as
  // parse_command_arguments does for those after it.
  for (const cli::ParsedArgument& option : parsed.items) {
    if (const std::optional<int> end = cli::apply_global_option(option, console)) return *end;
  }
  // A value option at the end with nothing after it, such as a trailing "--lang", is reported with
  // its own message.
  if (parsed.error == cli::ArgumentError::missing_value) return cli::usage_error(parsed.error_text);
  // Any other option stands where the command word belongs.
  if (parsed.error != cli::ArgumentError::none) {
    // Any other parse error means an unknown option stood where the command word belongs, so it is
    // reported as an unknown command.
    return cli::usage_error("unknown command: " + parsed.error_argument);
  }
  // rest holds the command word followed by everything after it; an empty rest means only global
  // options, or nothing, was given.
  if (parsed.rest.empty()) return cli::usage_error("no command given");
  const std::string& command = parsed.rest.front();
  // The command sees only the arguments after its word; global options among them are parsed again
  // there.
  const std::vector<std::string> command_args(parsed.rest.begin() + 1, parsed.rest.end());
  // The command word must match exactly; each command returns its own exit status, which becomes
  // the program's.
  if (command == "drives") return cli::run_drives(command_args, console);
  if (command == "scan") return cli::run_scan(command_args, console);
  if (command == "recover") return cli::run_recover(command_args, console);
  if (command == "wipe") return cli::run_wipe(command_args, console);
  if (command == "clean") return cli::run_clean(command_args, console);
  // The word is quoted in the message; usage_error passes it through terminal_text before
  // printing.
  return cli::usage_error("unknown command: " + command);
}
