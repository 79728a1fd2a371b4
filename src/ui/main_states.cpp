// The six run-state sets of the main window: what a scan, an undelete and a wipe disable
// when they start and enable when they end. The button that started a run stays enabled
// under its Stop caption; everything that could start another run is disabled. The run state
// follows: it is what tells a click on that button to mean Stop.
#include "catalogue/catalogue_view.h"
#include "messages/message_ids.h"
#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"
#include "ui/widgets.h"

namespace fennick::ui {

// Starts a scan, and must come before it runs. Reads already under way finish first, then the
// scanning state makes the start button act as Stop Scan. That button stays enabled under its Stop
// caption while the drive panel, the list and the other run buttons are disabled.
void MainWindow::disable_all() {
  finish_preview_reads();
  run_state_ = RunState::scanning;
  language_column_->setEnabled(false);
  nav_bar_->panel(drives_panel_)->setEnabled(false);
  add_image_button_->setEnabled(false);
  file_list_->setEnabled(false);
  // Clears a stop left from an earlier run, so it cannot end this scan as soon as it begins.
  run_.clear_stop();
  progress_bar_->setValue(0);
  stop_button_->setEnabled(true);
  start_button_->setText(qmsg(messages::stop_scan));
  deep_scan_box_->setEnabled(false);
  undelete_button_->setEnabled(false);
  clean_button_->setEnabled(false);
  undelete_selected_action_->setEnabled(false);
  wipe_selected_action_->setEnabled(false);
  sort_combo_->setEnabled(false);
  destination_edit_->setEnabled(false);
  // The log shows during the run; the trees built from the last run go away.
  set_status_tab(false);
  status_header_->setEnabled(false);
  nav_bar_->set_panel_visible(types_panel_, false);
  nav_bar_->set_panel_visible(folders_panel_, false);
  // The counter shows 0 and the list has no rows while the scan fills the catalogue. List repaints
  // stay off until enable_all turns them back on.
  file_counter_dirty_ = false;
  files_panel_->setText(qmsg(messages::files_label) + "0");
  file_list_->setUpdatesEnabled(false);
  list_model_->set_row_count(0);
  reset_folder_tree();
  pump_clock_.invalidate();
}

// Ends a scan and returns to idle. When deleted files were found, the list is rebuilt before its
// repaints are switched back on.
void MainWindow::enable_all() {
  run_state_ = RunState::idle;
  language_column_->setEnabled(true);
  stop_button_->setEnabled(false);
  file_list_->setEnabled(true);
  status_header_->setEnabled(true);
  if (catalogue_.deleted_count() > 0) {
    out_text(text(messages::building_list), messages::DialogKind::plain, false);
    // Folder 0, any drive and type 0 show the whole catalogue. With folder and type both 0,
    // select_shown_type picks the type tree's root.
    set_folder_filter(0, catalogue::any_drive, 0);
  }
  file_list_->setUpdatesEnabled(true);
  file_counter_dirty_ = false;
  files_panel_->setText(qmsg(messages::files_label) + QString::number(catalogue_.deleted_count()));
  nav_bar_->panel(drives_panel_)->setEnabled(true);
  add_image_button_->setEnabled(true);
  // The count of recoverable files is logged only when there are drives.
  if (!drives_.empty()) {
    out_text(text(messages::recoverable_files) + std::to_string(catalogue_.deleted_count()),
             messages::DialogKind::plain, false);
  }
  start_button_->setText(qmsg(messages::start_scan));
  deep_scan_box_->setEnabled(true);
  clean_button_->setEnabled(true);
  // Undelete, wipe and sort open, and the trees show, only when the scan found something. With a
  // count of 0 they stay as disable_all left them.
  if (catalogue_.deleted_count() > 0) {
    undelete_button_->setEnabled(true);
    undelete_selected_action_->setEnabled(true);
    wipe_selected_action_->setEnabled(true);
    sort_combo_->setEnabled(true);
    nav_bar_->set_panel_visible(drives_panel_, false);
    nav_bar_->set_panel_visible(drives_panel_, true);
    nav_bar_->set_panel_visible(folders_panel_, true);
    nav_bar_->set_panel_visible(types_panel_, true);
  }
  destination_edit_->setEnabled(true);
  // The sort goes back to its first entry at the end of every scan, whether or not the combo was
  // enabled.
  sort_combo_->setCurrentIndex(0);
}

// Starts an undelete. The start button is disabled here rather than recaptioned. The undelete
// button keeps its enabled state under Stop Undelete, and the recovering state makes
// on_undelete_clicked treat a click as a stop request.
void MainWindow::disable_all_u() {
  manifest_box_->setEnabled(false);  // read when the run starts
  finish_preview_reads();
  run_state_ = RunState::recovering;
  language_column_->setEnabled(false);
  nav_bar_->panel(drives_panel_)->setEnabled(false);
  add_image_button_->setEnabled(false);
  file_list_->setEnabled(false);
  run_.clear_stop();
  progress_bar_->setValue(0);
  stop_button_->setEnabled(true);
  start_button_->setEnabled(false);
  deep_scan_box_->setEnabled(false);
  undelete_button_->setText(qmsg(messages::stop_undelete));
  clean_button_->setEnabled(false);
  sort_combo_->setEnabled(false);
  destination_edit_->setEnabled(false);
  pump_clock_.invalidate();
}

// Back to idle after an undelete. Both the button caption and the menu item's text are restored.
void MainWindow::enable_all_u() {
  manifest_box_->setEnabled(true);  // read when the run starts
  run_state_ = RunState::idle;
  language_column_->setEnabled(true);
  nav_bar_->panel(drives_panel_)->setEnabled(true);
  add_image_button_->setEnabled(true);
  file_list_->setEnabled(true);
  stop_button_->setEnabled(false);
  start_button_->setEnabled(true);
  deep_scan_box_->setEnabled(true);
  undelete_button_->setText(qmsg(messages::start_undelete));
  clean_button_->setEnabled(true);
  undelete_selected_action_->setText(qmsg(messages::undelete_selected));
  sort_combo_->setEnabled(true);
  destination_edit_->setEnabled(true);
}

// Starts a wipe, mirroring disable_all_u. Undelete is disabled here, and the wipe button becomes
// Stop Wipe. Under the wiping state, on_wipe_clicked asks the run to stop instead of starting
// another wipe.
void MainWindow::disable_all_w() {
  finish_preview_reads();
  run_state_ = RunState::wiping;
  language_column_->setEnabled(false);
  nav_bar_->panel(drives_panel_)->setEnabled(false);
  add_image_button_->setEnabled(false);
  file_list_->setEnabled(false);
  run_.clear_stop();
  progress_bar_->setValue(0);
  stop_button_->setEnabled(true);
  start_button_->setEnabled(false);
  deep_scan_box_->setEnabled(false);
  undelete_button_->setEnabled(false);
  wipe_button_->setText(qmsg(messages::stop_wipe));
  clean_button_->setEnabled(false);
  sort_combo_->setEnabled(false);
  destination_edit_->setEnabled(false);
  pump_clock_.invalidate();
}

// Back to idle after a wipe. The undelete button is enabled here whatever the catalogue now holds.
void MainWindow::enable_all_w() {
  run_state_ = RunState::idle;
  language_column_->setEnabled(true);
  nav_bar_->panel(drives_panel_)->setEnabled(true);
  add_image_button_->setEnabled(true);
  file_list_->setEnabled(true);
  stop_button_->setEnabled(false);
  start_button_->setEnabled(true);
  deep_scan_box_->setEnabled(true);
  undelete_button_->setEnabled(true);
  wipe_button_->setText(qmsg(messages::start_wipe));
  clean_button_->setEnabled(true);
  wipe_selected_action_->setText(qmsg(messages::wipe_selected));
  sort_combo_->setEnabled(true);
  destination_edit_->setEnabled(true);
}

}  // namespace fennick::ui
