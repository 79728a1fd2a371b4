// fennick-cli drives: the drive table of the named volumes, or of the machine.
#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_commands.h"
#include "cli/terminal_text.h"
#include "workflow/drive_list.h"

namespace fennick::cli {

// Lists the named volumes through list_drives and prints one stderr line per volume that could not
// be read; the path and the reason pass through terminal_text, since a path given on the command
// line may hold any bytes a file name can.
LoadedDrives load_named_volumes(const std::vector<std::string>& volumes,
                                bool include_block_devices) {
  workflow::DriveListing listing = workflow::list_drives(volumes, include_block_devices);
  for (const workflow::DriveProblem& p : listing.problems) {
    std::fprintf(stderr, "fennick-cli: cannot read volume %s: %s\n", terminal_text(p.path).c_str(),
                 terminal_text(p.reason).c_str());
  }
  // The drives and other partitions are moved out of the listing, which is not used again;
  // readable is true only when the listing reported no problem at all.
  return LoadedDrives{std::move(listing.drives), std::move(listing.others),
                      listing.problems.empty()};
}

namespace {

enum class DrivesOption { format };

constexpr OptionDefinition drives_options[] = {
    {"format", static_cast<int>(DrivesOption::format), true, "--format needs table, tsv or json"},
};

// Parses the options of drives: the volumes and the output format. The exit status when the
// program ends here.
std::optional<int> parse_drives_options(const std::vector<std::string>& args,
                                        CommonOptions& options, messages::StatusChannel& channel) {
  // The default format is set before parsing so that a --format met later in the arguments
  // replaces it; it depends on whether stdout is a terminal.
  options.format = default_output_format(stdout);
  return parse_command_arguments(args, drives_options, channel,
                                 [&options](const ParsedArgument& argument) -> std::string {
                                   // Volumes are only collected here; they are opened after all
                                   // arguments have been parsed, so a usage error stops the
                                   // command before any volume is read.
                                   if (argument.id == ParsedArgument::operand) {
                                     options.volumes.push_back(argument.value);
                                     return {};
                                   }
                                   // --format, the only option of its own
                                   if (!parse_output_format(argument.value, options.format)) {
                                     // A non-empty return is turned into a usage error (exit
                                     // status 2) by parse_command_arguments.
                                     return "unknown format: " + argument.value;
                                   }
                                   options.format_given = true;
                                   return {};
                                 });
}

}  // namespace

int run_drives(const std::vector<std::string>& args, messages::StatusChannel& channel) {
  CommonOptions options;
  if (const std::optional<int> end = parse_drives_options(args, options, channel)) return *end;
  // With no volume named, the machine's block devices are listed instead, as the usage text
  // promises.
  const LoadedDrives loaded = load_named_volumes(options.volumes, options.volumes.empty());

  OutputTable table;
  table.columns = {{"drive"},
                   {"caption"},
                   {"fs"},
                   {"cluster_size", true},
                   {"total_bytes", true},
                   {"free_bytes", true},
                   {"source"},
                   {"partition"}};
  // "#2 at 1048576, 33554432 bytes" for a partition of a disk; empty for a whole file or device.
  const auto place = [](int number, std::uint64_t start, std::uint64_t length) {
    // A number of 0 leaves out the "#N " part: place(0, 512, 4096) gives "at 512, 4096 bytes".
    std::string text = number > 0 ? "#" + std::to_string(number) + " " : std::string();
    return text + "at " + std::to_string(start) + ", " + std::to_string(length) + " bytes";
  };
  for (const workflow::Drive& d : loaded.drives) {
    // A drive counts as inside a larger source when it has a partition number or starts past byte
    // 0; a whole image file or device gets an empty partition column.
    const bool inside = d.partition_number > 0 || d.offset > 0;
    // The drive column upper-cases the letter, so a drive_letter of 'c' is shown as "C:".
    table.rows.push_back(
        {std::string(1, static_cast<char>(d.drive_letter - 'a' + 'A')) + ":",
         workflow::drive_caption(d), d.fs_name(), std::to_string(d.cluster_size),
         std::to_string(d.total_bytes), std::to_string(d.free_bytes), d.source_path,
         inside ? place(d.partition_number, d.offset, static_cast<std::uint64_t>(d.length))
                : std::string()});
  }
  // Partitions whose volume is not one this program reads: listed with their type, no letter.
  for (const workflow::OtherPartition& p : loaded.others) {
    // These rows have no drive letter; their caption is the source's file name with the partition
    // number, and their size columns are "0".
    const std::string name = std::filesystem::path(p.source_path).filename().string();
    table.rows.push_back({std::string(), name + " #" + std::to_string(p.number), p.type, "0", "0",
                          "0", p.source_path, place(p.number, p.start, p.length)});
  }
  print_table(table, options.format, stdout);
  // The table is printed even when some volume could not be read; only the exit status then tells
  // of it.
  return loaded.readable ? exit_done : exit_unreadable;
}

}  // namespace fennick::cli
