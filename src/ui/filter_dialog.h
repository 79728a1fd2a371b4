// FilterDialog, the filter dialog: name part, date range on the modified or created date,
// a size limit, and hiding overwritten or temporary files. Confirming writes the filter of
// the main window's catalogue view, the filter indicator and the list; cancelling changes
// nothing. The controls keep their states between openings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include "catalogue/catalogue_view.h"

namespace fennick::ui {

class MainWindow;

class FilterDialog : public QDialog {
 public:
  // A dialog over the main window, setting the filter of its catalogue view.
  explicit FilterDialog(MainWindow& main_window);

  // Captions in the main window's language.
  void apply_captions();
  void on_set_filter_clicked();
  void on_cancel_clicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void update_enabled();
  QString qmsg(int k) const;

  MainWindow& main_window_;
  catalogue::CatalogueView& view_;
  QCheckBox* name_box_;
  QCheckBox* date_box_;
  QCheckBox* size_box_;
  QLineEdit* name_edit_;
  QComboBox* date_kind_combo_;
  QLabel* from_label_;
  QLabel* to_label_;
  QComboBox* size_mode_combo_;
  QSpinBox* size_limit_spin_;
  QLabel* kb_label_;
  QDateEdit* from_date_edit_;
  QDateEdit* to_date_edit_;
  QCheckBox* hide_overwritten_box_;
  QCheckBox* hide_temporary_box_;
  QToolButton* set_filter_button_;
  QToolButton* cancel_button_;
};

}  // namespace fennick::ui
