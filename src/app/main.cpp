// fennick: the desktop program. Sets the application title, creates the main window and the
// filter dialog, and runs the event loop. Volume images named on the command line become
// the first drives (C:, D:, ...); the arguments are read with Qt's command-line parser.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "fennick/version.h"
#include "ui/clean_disk_window.h"
#include "ui/filter_dialog.h"
#include "ui/main_window.h"

namespace {

void print_usage(std::FILE* out) {
  std::fputs(
      "Usage: fennick [--no-devices] [--screenshot FILE [--preview NAME]] [VOLUME...]\n"
      "\n"
      "Finds deleted files on FAT12, FAT16, FAT32, exFAT and NTFS volumes. Each VOLUME (an image\n"
      "file or a block device) becomes a drive, from C: on; the machine's FAT, exFAT and\n"
      "NTFS block devices follow.\n"
      "\n"
      "  --no-devices       list only the named volumes\n"
      "  --screenshot FILE  tick every drive, scan, save a picture of the window as FILE\n"
      "                     (PNG) and quit\n"
      "  --preview NAME     with --screenshot: first select the found file of that name and\n"
      "                     wait for its preview\n"
      "  --help, --version\n",
      out);
}

// The argument that named an option, as the user wrote it (the parser gives the name alone),
// or "" when none did. A one-letter name may stand in a group ("-xy"); `with_value` asks for
// "--NAME=VALUE".
QString written_option(const QStringList& args, const QString& name, bool with_value) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == "--") break;
    if (with_value && !arg.contains('=')) continue;
    if (arg.startsWith("--")
            ? arg.mid(2).section('=', 0, 0) == name
            : arg.startsWith('-') && name.size() == 1 && arg.indexOf(name, 1) > 0) {
      return arg;
    }
  }
  return QString();
}

int unknown_option(const QString& written) {
  std::fprintf(stderr, "fennick: unknown option %s\n\n", written.toLocal8Bit().constData());
  print_usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options (-platform, ...) out of argv
  QApplication::setApplicationName("Fennick");
  QApplication::setOrganizationName("BrantleSoftware");
  QApplication::setApplicationVersion(fennick::version);

  // Qt's parser: "--" ends the options, "--OPTION=VALUE" is the same as "--OPTION VALUE";
  // the texts and exit statuses are this program's own.
  QCommandLineParser parser;
  const QCommandLineOption help_option(QStringList{"h", "help"});
  const QCommandLineOption version_option("version");
  const QCommandLineOption no_devices_option("no-devices");
  const QCommandLineOption screenshot_option("screenshot", QString(), "FILE");
  const QCommandLineOption preview_option("preview", QString(), "NAME");
  parser.addOptions(
      {help_option, version_option, no_devices_option, screenshot_option, preview_option});
  const QStringList args = QApplication::arguments();
  if (!parser.parse(args)) {
    if (!parser.unknownOptionNames().isEmpty()) {
      const QString name = parser.unknownOptionNames().front();
      const QString written = written_option(args, name, false);
      return unknown_option(written.isEmpty() ? (name.size() == 1 ? "-" : "--") + name : written);
    }
    // An option named without its value: the last argument.
    for (const char* name : {"screenshot", "preview"}) {
      if (parser.optionNames().count(name) > parser.values(name).size()) {
        std::fprintf(stderr, "fennick: --%s needs a file name\n", name);
        return 2;
      }
    }
    // What is left: an option that takes no value given one ("--no-devices=1").
    for (const QString& name : parser.optionNames()) {
      const QString written = written_option(args, name, true);
      if (parser.values(name).isEmpty() && !written.isEmpty()) return unknown_option(written);
    }
    return unknown_option(args.size() > 1 ? args[1] : QString());
  }
  // The first of --help and --version given is answered.
  for (const QString& name : parser.optionNames()) {
    if (help_option.names().contains(name)) {
      print_usage(stdout);
      return 0;
    }
    if (version_option.names().contains(name)) {
      std::printf("fennick %s\n", fennick::version);
      return 0;
    }
  }
  fennick::ui::MainWindow::Options options;
  options.list_block_devices = !parser.isSet(no_devices_option);
  for (const QString& volume : parser.positionalArguments()) {
    options.named_volumes.push_back(volume.toStdString());
  }
  // Given twice, the last one counts.
  const std::string screenshot = parser.value(screenshot_option).toStdString();
  const QString preview = parser.value(preview_option);

  fennick::ui::MainWindow main_form(options);
  fennick::ui::FilterDialog filter_form(main_form);
  main_form.set_filter_form(&filter_form);
  fennick::ui::CleanDiskWindow clean_form(main_form);
  main_form.set_clean_form(&clean_form);
  main_form.show();

  if (!screenshot.empty()) {
    QTimer::singleShot(0, &main_form, [&main_form, &screenshot, &preview] {
      main_form.on_select_all_drives_triggered();
      main_form.on_start_clicked();
      QCoreApplication::processEvents();
      if (!preview.isEmpty()) {
        if (!main_form.select_file_named(preview)) {
          std::fprintf(stderr, "fennick: no found file is named %s\n",
                       preview.toLocal8Bit().constData());
        }
        // The preview is read on a thread of its own: wait for it, a few seconds at most.
        QElapsedTimer waited;
        waited.start();
        while (!main_form.preview_shown() && waited.elapsed() < 5000) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QCoreApplication::processEvents();
      }
      const bool saved = main_form.grab().save(QString::fromStdString(screenshot), "PNG");
      if (!saved) std::fprintf(stderr, "fennick: cannot save %s\n", screenshot.c_str());
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
  return app.exec();
}
