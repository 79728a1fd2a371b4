// The filter dialog, laid out in rows that size themselves to the captions of the current
// language and mirror in a right-to-left one.
#include "ui/filter_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "messages/message_ids.h"
#include "text/date_time.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"

namespace fennick::ui {

namespace {

template <typename W>
W* make(QWidget* parent, const char* name) {
  auto* widget = new W(parent);
  widget->setObjectName(name);
  return widget;
}

// The start of the day (00:00); a day outside the years 1-9999 gives the missing time.
text::Timestamp start_of(const QDate& date) {
  return text::make_timestamp(date.year(), date.month(), date.day());
}

}  // namespace

FilterDialog::FilterDialog(MainWindow& main_window)
    : QDialog(&main_window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                Qt::WindowStaysOnTopHint),
      main_window_(main_window),
      view_(main_window.catalogue_view()) {
  setObjectName("T_fileterForm");
  setModal(true);
  name_box_ = make<QCheckBox>(this, "NameHTMLCheckBox");
  date_box_ = make<QCheckBox>(this, "DateHTMLCheckBox");
  size_box_ = make<QCheckBox>(this, "SizeHTMLCheckBox");
  name_edit_ = make<QLineEdit>(this, "NameAdvEdit");
  name_edit_->setMaxLength(255);
  name_edit_->setMinimumWidth(384);
  date_kind_combo_ = make<QComboBox>(this, "DateALComboBox");
  date_kind_combo_->addItems({QString(), QString()});
  from_label_ = make<QLabel>(this, "FromHTMLStaticText");
  to_label_ = make<QLabel>(this, "ToHTMLStaticText");
  from_date_edit_ = make<QDateEdit>(this, "FromDateDBAdvSpinEdit");
  to_date_edit_ = make<QDateEdit>(this, "ToDateDBAdvSpinEdit");
  for (QDateEdit* edit : {from_date_edit_, to_date_edit_}) {
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setDate(QDate(2007, 6, 26));
  }
  size_mode_combo_ = make<QComboBox>(this, "SizeALComboBox");
  size_mode_combo_->addItems({QString(), QString()});
  size_limit_spin_ = make<QSpinBox>(this, "SizeDBAdvSpinEdit");
  size_limit_spin_->setRange(0, 999999);  // at most 6 characters
  size_limit_spin_->setSingleStep(100);
  size_limit_spin_->setAlignment(Qt::AlignRight);
  kb_label_ = make<QLabel>(this, "KbLabel");
  kb_label_->setText("Kb");
  hide_overwritten_box_ = make<QCheckBox>(this, "OverwrittenHTMLCheckBox");
  hide_temporary_box_ = make<QCheckBox>(this, "TemporaryHTMLCheckBox");
  set_filter_button_ = make<QToolButton>(this, "SetAdvToolButton");
  cancel_button_ = make<QToolButton>(this, "CancelAdvToolButton");

  // Captions differ in length from language to language: no control may be squeezed below
  // what its caption needs. The boxes' size hints follow their entries (apply_captions makes
  // that their least width).
  for (QWidget* w : std::initializer_list<QWidget*>{
           name_box_, date_box_, size_box_, hide_overwritten_box_, hide_temporary_box_, from_label_,
           to_label_, kb_label_, from_date_edit_, to_date_edit_, size_limit_spin_,
           set_filter_button_, cancel_button_}) {
    w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  for (QComboBox* box : {date_kind_combo_, size_mode_combo_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  for (QToolButton* button : {set_filter_button_, cancel_button_}) {
    button->setMinimumSize(106, 25);
  }

  // Rows from top to bottom; each row runs in the reading direction, so From/To and the
  // buttons mirror by themselves right to left.
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(8, 8, 8, 8);
  rows->setSpacing(4);
  rows->setSizeConstraint(QLayout::SetMinimumSize);
  rows->addWidget(name_box_);
  rows->addWidget(name_edit_);
  rows->addSpacing(6);
  rows->addWidget(date_box_);
  auto* dates = new QHBoxLayout;
  dates->addWidget(date_kind_combo_);
  dates->addSpacing(8);
  dates->addWidget(from_label_);
  dates->addWidget(from_date_edit_);
  dates->addSpacing(8);
  dates->addWidget(to_label_);
  dates->addWidget(to_date_edit_);
  dates->addStretch(1);
  rows->addLayout(dates);
  rows->addSpacing(6);
  rows->addWidget(size_box_);
  auto* size = new QHBoxLayout;
  size->addWidget(size_mode_combo_);
  size->addWidget(size_limit_spin_);
  size->addWidget(kb_label_);
  size->addStretch(1);
  rows->addLayout(size);
  rows->addSpacing(10);
  rows->addWidget(hide_overwritten_box_);
  rows->addWidget(hide_temporary_box_);
  rows->addStretch(1);
  rows->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(set_filter_button_);
  buttons->addWidget(cancel_button_);
  rows->addLayout(buttons);

  setTabOrder(name_box_, date_box_);
  setTabOrder(date_box_, size_box_);
  setTabOrder(size_box_, name_edit_);
  setTabOrder(name_edit_, date_kind_combo_);
  setTabOrder(date_kind_combo_, size_mode_combo_);
  setTabOrder(size_mode_combo_, size_limit_spin_);
  setTabOrder(size_limit_spin_, from_date_edit_);
  setTabOrder(from_date_edit_, to_date_edit_);
  setTabOrder(to_date_edit_, hide_overwritten_box_);
  setTabOrder(hide_overwritten_box_, hide_temporary_box_);
  setTabOrder(hide_temporary_box_, set_filter_button_);
  setTabOrder(set_filter_button_, cancel_button_);

  for (QCheckBox* box : {name_box_, date_box_, size_box_}) {
    QObject::connect(box, &QCheckBox::toggled, this, [this] { update_enabled(); });
  }
  QObject::connect(set_filter_button_, &QToolButton::clicked, this,
                   [this] { on_set_filter_clicked(); });
  QObject::connect(cancel_button_, &QToolButton::clicked, this, [this] { on_cancel_clicked(); });
  update_enabled();
  apply_captions();
}

QString FilterDialog::qmsg(int k) const { return main_window_.qmsg(k); }

void FilterDialog::apply_captions() {
  setWindowTitle("Fennick" + qmsg(messages::filter_title_suffix));
  name_box_->setText(qmsg(messages::filter_by_name));
  date_box_->setText(qmsg(messages::filter_by_date));
  from_label_->setText(qmsg(messages::date_from));
  to_label_->setText(qmsg(messages::date_to));
  date_kind_combo_->setItemText(0, qmsg(messages::modified_date));
  date_kind_combo_->setItemText(1, qmsg(messages::created_date));
  date_kind_combo_->setCurrentIndex(0);
  size_box_->setText(qmsg(messages::filter_by_size));
  size_mode_combo_->setItemText(0, qmsg(messages::size_at_least));
  size_mode_combo_->setItemText(1, qmsg(messages::size_at_most));
  size_mode_combo_->setCurrentIndex(0);
  set_filter_button_->setText(qmsg(messages::set_filter));
  cancel_button_->setText(qmsg(messages::cancel_button));
  hide_overwritten_box_->setText(qmsg(messages::hide_overwritten));
  hide_temporary_box_->setText(qmsg(messages::hide_temporary));
  // The boxes as wide as their longest entry in this language.
  for (QComboBox* box : {date_kind_combo_, size_mode_combo_}) {
    box->setMinimumWidth(std::max(120, box->sizeHint().width()));
  }
  // Set and Cancel as wide as each other, wide enough for the longer caption.
  const int button_width =
      std::max({106, set_filter_button_->sizeHint().width(), cancel_button_->sizeHint().width()});
  set_filter_button_->setMinimumWidth(button_width);
  cancel_button_->setMinimumWidth(button_width);
  // The new captions may need more room, or less: the dialog takes the least size its
  // layout allows, which fits every caption.
  layout()->activate();
  resize(minimumSize());
}

void FilterDialog::update_enabled() {
  name_edit_->setEnabled(name_box_->isChecked());
  const bool date_on = date_box_->isChecked();
  date_kind_combo_->setEnabled(date_on);
  from_date_edit_->setEnabled(date_on);
  to_date_edit_->setEnabled(date_on);
  const bool size_on = size_box_->isChecked();
  size_mode_combo_->setEnabled(size_on);
  size_limit_spin_->setEnabled(size_on);
}

void FilterDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  move(main_window_.pos() + QPoint(400, 130));
}

void FilterDialog::on_set_filter_clicked() {
  catalogue::Filter& f = view_.filter;
  f.name_on = name_box_->isChecked();
  f.date_on = date_box_->isChecked();
  f.size_on = size_box_->isChecked();
  f.name_part = name_edit_->text().toStdString();
  f.date_kind = static_cast<std::uint8_t>(std::max(0, date_kind_combo_->currentIndex()));
  // Both bounds are exclusive: after the start of the first day, before the start of the day
  // after the last one.
  f.date_from = start_of(from_date_edit_->date());
  f.date_to = text::day_after(start_of(to_date_edit_->date()));
  f.size_mode = static_cast<std::uint8_t>(std::max(0, size_mode_combo_->currentIndex()));
  f.size_limit = static_cast<std::int64_t>(size_limit_spin_->value()) * 1024;
  f.hide_overwritten = hide_overwritten_box_->isChecked();
  f.hide_temporary = hide_temporary_box_->isChecked();
  main_window_.set_filter_indicator();
  main_window_.set_folder_filter(view_.folder, view_.drive, view_.type);
  accept();
}

void FilterDialog::on_cancel_clicked() { reject(); }

}  // namespace fennick::ui
