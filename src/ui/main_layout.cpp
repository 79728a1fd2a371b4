// The main window's controls and their places, the captions in the current language, the
// resize rules, and what happens at creation and first activation.
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include "catalogue/catalogue_view.h"
#include "fennick/version.h"
#include "messages/message_catalogue.h"
#include "messages/message_ids.h"
#include "messages/program_texts.h"
#include "ui/file_list.h"
#include "ui/flag_buttons.h"
#include "ui/main_window.h"
#include "ui/ui_text.h"
#include "ui/widgets.h"

namespace fennick::ui {

namespace {

// Creates a named, auto-raised, text-only tool button owned by parent. In build_top_bar every
// button made here is then switched to text beside a 16 px icon, so the text-only style holds only
// until that loop.
QToolButton* tool_button(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAutoRaise(true);
  return button;
}

// Prefixes the text with the given number of non-breaking spaces and wraps it in white, bold
// Tahoma. For example, spaces 4 and "Files" give four "&nbsp;" followed by the bold white "Files".
// The files header uses 4 spaces and the languages header uses 1.
QString header_html(const QString& text, int spaces) {
  return QString("&nbsp;").repeated(spaces) + "<font color=\"#FFFFFF\" face=\"Tahoma\"><b>" + text +
         "</b></font>";
}

}  // namespace

// Builds the window in a fixed order: the event pump and preview pool first, then every control,
// then the hooks and settings controls that refer to those controls, and only then the captions,
// since apply_captions writes to controls from every part of the layout and ends by placing the
// hand-positioned bars. The types and folders panels start hidden and the log starts empty with
// its line count at zero.
MainWindow::MainWindow(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  setObjectName("T_mainForm");
  // The runs let events through with the window's own pump.
  run_.event_pump = [this] { process_pending_events(); };
  // With a single thread, at most one preview read runs at a time and later ones wait in the
  // pool's queue.
  preview_pool_.setMaxThreadCount(1);
  // The controls, the drive tree and an empty log.
  build_layout();
  // Clearing the catalogue frees the records the list points at: the list empties first.
  catalogue_.set_cleared_hook([this] {
    // Reset to -1 so that no row index from before the clear is used against the new, empty
    // catalogue.
    last_clicked_row_ = -1;
    // The model is told there are no rows before the records go, so the view never asks for a
    // freed record.
    list_model_->set_row_count(0);
  });
  build_settings_controls();
  connect_undelete_controls();
  // Only the Drives panel stays visible; build_left_panel already made it the active one.
  nav_bar_->set_panel_visible(types_panel_, false);
  nav_bar_->set_panel_visible(folders_panel_, false);
  // Runs after every control exists, because it sets text on controls from all three columns and
  // the status bar.
  apply_captions();
  draw_drives();
  log_view_->clear();
  // The counter is reset together with the text, so the two stay in step from the first logged
  // line.
  log_lines_ = 0;
  // 926 x 587 matches the splitter's starting sizes of 244 + 35 + 647 = 926 px.
  resize(926, 587);
  // Centred on the primary screen's free area. For example, with a 1920 x 1040 area at the origin,
  // the centre is (959, 519), and subtracting (463, 293) moves the window to (496, 226). Without a
  // primary screen, the window keeps the position it was given.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(926 / 2, 587 / 2));
  }
}

MainWindow::~MainWindow() {
  // The child widgets are destroyed after this object has stopped being a MainWindow; none
  // of their signals, filtered events or callbacks may reach it any more.
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  // These are the objects this file installs the window's event filter on; bottom_panel_'s parent
  // is the right panel, so that panel is included here.
  for (QObject* watched : std::initializer_list<QObject*>{
           status_bar_, files_header_bar_, destination_bar_, folder_tree_, type_tree_,
           preview_picture_label_, drive_tree_->viewport(), bottom_panel_->parentWidget()}) {
    watched->removeEventFilter(this);
  }
  // A preview read still running holds no pointer to the window, but it reads a volume.
  finish_preview_reads();
  // These callbacks are lambdas capturing this, set in build_right_panel, build_left_panel and the
  // constructor; clearing them stops the widgets from calling back into a half-destroyed window.
  file_list_->on_cell_click = nullptr;
  file_list_->on_space = nullptr;
  file_list_->on_exit = nullptr;
  status_header_->on_mouse_down = nullptr;
  nav_bar_->on_panel_activated = nullptr;
  catalogue_.set_cleared_hook(nullptr);
  run_.event_pump = nullptr;
  // The model reads the catalogue and the view, which go before the child widgets do.
  file_list_->setModel(nullptr);
  // The model's parent is this, so Qt would otherwise delete it only among the children, after
  // catalogue_ and view_ are gone.
  delete list_model_;
  list_model_ = nullptr;
}

// Sets the 8 pt Tahoma window font and stacks the top bar, a three-part splitter and the status
// bar in one column without margins or spacing. Only the splitter takes extra height (stretch 1).
void MainWindow::build_layout() {
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);

  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  build_top_bar(central);
  column->addWidget(top_bar_);

  auto* splitter = new QSplitter(Qt::Horizontal, central);
  splitter->setObjectName("MainSplitter");
  splitter->setHandleWidth(3);
  splitter->addWidget(build_left_panel());
  splitter->addWidget(build_language_column());
  splitter->addWidget(build_right_panel());
  // Only the right panel grows when the window widens; the left panel and the flag column keep
  // their widths.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 0);
  splitter->setStretchFactor(2, 1);
  // The flag column cannot be dragged shut, so the language buttons stay reachable.
  splitter->setCollapsible(1, false);
  // The third share is what the window's starting width of 926 px leaves after 244 and 35, that is
  // 647 px.
  splitter->setSizes({244, 35, 926 - 244 - 35});
  column->addWidget(splitter, 1);

  build_status_bar(central);
  column->addWidget(status_bar_);
  setCentralWidget(central);
}

// Fills the fixed 26 px top bar with eight tool buttons, left-aligned by the closing stretch. Each
// button gets a stock style icon. Undelete starts disabled, and Wipe and the software label start
// hidden.
void MainWindow::build_top_bar(QWidget* parent) {
  top_bar_ = new QWidget(parent);
  top_bar_->setObjectName("PanelTop");
  top_bar_->setFixedHeight(26);
  auto* row = new QHBoxLayout(top_bar_);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(2);
  add_image_button_ = tool_button(top_bar_, "AddImageAdvToolButton");
  start_button_ = tool_button(top_bar_, "StartAdvToolButton");
  undelete_button_ = tool_button(top_bar_, "UndeleteAdvToolButton");
  filter_button_ = tool_button(top_bar_, "FilterAdvToolButton");
  update_button_ = tool_button(top_bar_, "UpdateAdvToolButton");
  help_button_ = tool_button(top_bar_, "HelpAdvToolButton");
  clean_button_ = tool_button(top_bar_, "CleanAdvToolButton");
  wipe_button_ = tool_button(top_bar_, "WipeAdvToolButton");
  const QStyle* s = style();
  add_image_button_->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  start_button_->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
  undelete_button_->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  filter_button_->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
  update_button_->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
  help_button_->setIcon(s->standardIcon(QStyle::SP_DialogHelpButton));
  clean_button_->setIcon(s->standardIcon(QStyle::SP_DriveHDIcon));
  wipe_button_->setIcon(s->standardIcon(QStyle::SP_TrashIcon));
  // This loop sets the final button style, icon size and order of the row; the deep scan box is
  // then inserted among the buttons.
  for (QToolButton* b : {add_image_button_, start_button_, undelete_button_, filter_button_,
                         update_button_, help_button_, clean_button_, wipe_button_}) {
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(16, 16));
    row->addWidget(b);
  }
  // Beside Start Scan: the scan that goes on to read the whole volume.
  deep_scan_box_ = new QCheckBox(top_bar_);
  deep_scan_box_->setObjectName("DeepScanCheckBox");
  // Index 2 falls after Add Image (0) and Start (1), so the box sits between Start and Undelete.
  row->insertWidget(2, deep_scan_box_);
  undelete_button_->setEnabled(false);
  wipe_button_->setVisible(false);
  software_label_ = new QLabel(top_bar_);
  software_label_->setObjectName("SoftwareHTMLabel");
  software_label_->setVisible(false);
  row->addWidget(software_label_);
  row->addStretch(1);

  // Opening an image is the first step when no drive is listed; the drive tree's pop-up
  // menu has the same entry.
  connections_.push_back(QObject::connect(add_image_button_, &QToolButton::clicked, this,
                                          [this] { on_add_image_clicked(); }));
  // Each connection is kept in connections_ so the destructor can disconnect it.
  connections_.push_back(
      QObject::connect(start_button_, &QToolButton::clicked, this, [this] { on_start_clicked(); }));
  connections_.push_back(QObject::connect(filter_button_, &QToolButton::clicked, this,
                                          [this] { on_filter_clicked(); }));
}

// Builds the left navigation bar with three panels: drives (caption, tree, pop-up menu and refresh
// button), file types and folders. The panel ids returned by add_panel are kept for later captions
// and visibility changes. The drive tree's viewport and both lower trees get the window's event
// filter for drops and focus.
QWidget* MainWindow::build_left_panel() {
  auto* panel_left = new QWidget;
  panel_left->setObjectName("PanelLeft");
  panel_left->setMinimumWidth(120);
  auto* box = new QVBoxLayout(panel_left);
  box->setContentsMargins(0, 0, 0, 0);
  nav_bar_ = new NavBar(panel_left);
  nav_bar_->setObjectName("AdvNavBarLeft");
  box->addWidget(nav_bar_);

  // Drives panel: section caption, drive tree with its menu, refresh button.
  auto* drives = new QWidget;
  drives->setObjectName("AdvNavBarPanelDrives");
  auto* drives_box = new QVBoxLayout(drives);
  drives_box->setContentsMargins(2, 2, 2, 2);
  drives_box->setSpacing(3);
  drives_caption_ = new QLabel(drives);
  drives_caption_->setObjectName("FastSearchSection");
  QFont bold = drives_caption_->font();
  bold.setBold(true);
  drives_caption_->setFont(bold);
  drives_box->addWidget(drives_caption_);
  drive_tree_ = new QTreeWidget(drives);
  drive_tree_->setObjectName("DriveHTMLTreeview");
  drive_tree_->setHeaderHidden(true);
  // With a custom policy, the tree only emits customContextMenuRequested, and the lambda below
  // opens drive_menu_.
  drive_tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Image files dropped on the drive list are added as drives.
  drive_tree_->setAcceptDrops(true);
  drive_tree_->viewport()->setAcceptDrops(true);
  // eventFilter sends this viewport's drag-enter, drag-move and drop events to drive_tree_drop.
  drive_tree_->viewport()->installEventFilter(this);
  drives_box->addWidget(drive_tree_, 1);
  refresh_button_ = new QToolButton(drives);
  refresh_button_->setObjectName("RefreshAdvRepeatButton");
  refresh_button_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  drives_box->addWidget(refresh_button_, 0, Qt::AlignLeft);
  // The menu's parent is the window, not the tree, so it lives as long as the window does.
  drive_menu_ = new QMenu(this);
  drive_menu_->setObjectName("DrivesAdvPopupMenu");
  select_all_drives_action_ = drive_menu_->addAction(QString());
  select_all_drives_action_->setObjectName("MenuItem3");
  unselect_all_drives_action_ = drive_menu_->addAction(QString());
  unselect_all_drives_action_->setObjectName("MenuItem4");
  reverse_drive_selection_action_ = drive_menu_->addAction(QString());
  reverse_drive_selection_action_->setObjectName("MenuItem5");
  drive_menu_->addSeparator();
  add_image_action_ = drive_menu_->addAction(QString());
  add_image_action_->setObjectName("AddImageMenuItem");
  drives_panel_ = nav_bar_->add_panel(drives, QString());

  type_tree_ = new QTreeWidget;
  type_tree_->setObjectName("TypesTreeView");
  type_tree_->setHeaderHidden(true);
  auto* types = new QWidget;
  types->setObjectName("AdvNavBarPanelFilesExt");
  auto* types_box = new QVBoxLayout(types);
  types_box->setContentsMargins(2, 2, 2, 2);
  types_box->addWidget(type_tree_);
  types_panel_ = nav_bar_->add_panel(types, QString());

  folder_tree_ = new QTreeWidget;
  folder_tree_->setObjectName("FolderHTMLTreeView");
  folder_tree_->setHeaderHidden(true);
  auto* folders = new QWidget;
  folders->setObjectName("AdvNavBarPanelFilesTree");
  auto* folders_box = new QVBoxLayout(folders);
  folders_box->setContentsMargins(2, 2, 2, 2);
  folders_box->addWidget(folder_tree_);
  folders_panel_ = nav_bar_->add_panel(folders, QString());
  // Drives starts as the open panel; the constructor then hides the other two.
  nav_bar_->set_active(drives_panel_);
  // The trees are reset here, after they exist; apply_captions later renames their first top-level
  // item, if there is one.
  reset_type_tree();
  reset_folder_tree();

  connections_.push_back(QObject::connect(drive_tree_, &QTreeWidget::itemClicked, this,
                                          [this] { on_drive_tree_clicked(); }));
  connections_.push_back(QObject::connect(
      drive_tree_, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& at) { drive_menu_->popup(drive_tree_->viewport()->mapToGlobal(at)); }));
  connections_.push_back(QObject::connect(select_all_drives_action_, &QAction::triggered, this,
                                          [this] { on_select_all_drives_triggered(); }));
  connections_.push_back(QObject::connect(unselect_all_drives_action_, &QAction::triggered, this,
                                          [this] { on_unselect_all_drives_triggered(); }));
  connections_.push_back(QObject::connect(reverse_drive_selection_action_, &QAction::triggered,
                                          this,
                                          [this] { on_reverse_drive_selection_triggered(); }));
  connections_.push_back(QObject::connect(add_image_action_, &QAction::triggered, this,
                                          [this] { on_add_image_clicked(); }));
  connections_.push_back(QObject::connect(refresh_button_, &QToolButton::clicked, this,
                                          [this] { on_refresh_clicked(); }));
  connections_.push_back(
      QObject::connect(folder_tree_, &QTreeWidget::currentItemChanged, this,
                       [this](QTreeWidgetItem* node) { on_folder_tree_changed(node); }));
  connections_.push_back(
      QObject::connect(type_tree_, &QTreeWidget::currentItemChanged, this,
                       [this](QTreeWidgetItem* node) { on_type_tree_changed(node); }));
  // Their FocusIn events reach eventFilter, which re-applies the current node.
  folder_tree_->installEventFilter(this);
  type_tree_->installEventFilter(this);
  nav_bar_->on_panel_activated = [this](int panel) { on_nav_panel_activated(panel); };
  // Only a starting size; the splitter's setSizes in build_layout sets the width it ends up with.
  panel_left->resize(244, 400);
  return panel_left;
}

// Builds the fixed-width, white flag column: a 25 px header over a scrolling strip with one
// checkable button per entry in language_table. The buttons are placed by absolute geometry, not a
// layout, so the strip's fixed size is what tells the scroller how far it can scroll.
QWidget* MainWindow::build_language_column() {
  language_column_ = new QWidget;
  language_column_->setObjectName("PanelCenterLang");
  language_column_->setFixedWidth(flag_column_width);
  language_column_->setAutoFillBackground(true);
  QPalette p = language_column_->palette();
  p.setColor(QPalette::Window, Qt::white);
  language_column_->setPalette(p);
  auto* column = new QVBoxLayout(language_column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  languages_header_ = new HeaderLabel(language_column_);
  languages_header_->setObjectName("HTMLabelLangs");
  languages_header_->setFixedHeight(25);
  column->addWidget(languages_header_);
  // The flags, one row of 19 px each from 6 px below the header, scroll under it when the
  // window is too short for all of them.
  auto* flags = new QWidget;
  flags->setObjectName("LanguageFlags");
  const auto& languages = messages::language_table();
  // The button for entry i sits at y = 6 + 19 * i. For example, the fourth flag (i = 3) is at y =
  // 63, 4 px from the left edge.
  for (std::size_t i = 0; i < languages.size(); ++i) {
    auto* button = new QToolButton(flags);
    button->setObjectName(QString::fromUtf8(languages[i].button.data(),
                                            static_cast<int>(languages[i].button.size())));
    button->setGeometry(4, 6 + 19 * static_cast<int>(i), flag_width, flag_height);
    // Checked is the current language: the icon shows the flag marked then.
    button->setCheckable(true);
    button->setIcon(flag_icon(i));
    button->setIconSize(QSize(flag_width, flag_height));
    button->setStyleSheet(
        "QToolButton { border: none; padding: 0; background: transparent; }"
        "QToolButton:hover { border: 1px solid #5987D6; }");
    // The hint is the language's own name, the same in every current language.
    button->setToolTip(qs(messages::get_message(languages[i].base, messages::language_own_name)));
    language_buttons_.push_back(button);
  }
  // The height covers the 6 px top gap, 19 px per row and a 4 px bottom margin; with 10 languages,
  // that is 6 + 190 + 4 = 200 px.
  flags->setFixedSize(flag_list_width, 6 + 19 * static_cast<int>(languages.size()) + 4);
  column->addWidget(make_flag_scroller(flags), 1);
  return language_column_;
}

// Builds the right column from top to bottom: the files header bar, the list view over
// FileListModel, the destination bar, the status/preview header and the fixed-height bottom panel.
// The header and destination bars have no layouts, so their children are moved by
// place_bar_controls when these bars are resized. The list's cell clicks, space key and focus loss
// reach the window through plain callbacks; everything else goes through stored connections.
QWidget* MainWindow::build_right_panel() {
  auto* panel_right = new QWidget;
  panel_right->setObjectName("PanelRight");
  auto* box = new QVBoxLayout(panel_right);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);

  // Files header with the Sort By box at its right end.
  files_header_bar_ = new QWidget(panel_right);
  files_header_bar_->setObjectName("PanelFilesHeader");
  files_header_bar_->setFixedHeight(28);
  files_header_ = new HeaderLabel(files_header_bar_);
  files_header_->setObjectName("HTMLabelFiles");
  sort_label_ = new QLabel(files_header_bar_);
  sort_label_->setObjectName("SortByHTMLabel");
  sort_label_->setStyleSheet("color: white; background: transparent;");
  sort_combo_ = new QComboBox(files_header_bar_);
  sort_combo_->setObjectName("SortByALComboBox");
  sort_combo_->setFixedSize(120, 20);
  // Seven empty items; apply_captions fills them from seven consecutive message ids starting at
  // field_none.
  for (int k = 0; k < 7; ++k) sort_combo_->addItem(QString());
  sort_combo_->setEnabled(false);
  files_header_bar_->installEventFilter(this);
  box->addWidget(files_header_bar_);

  // The virtual list.
  list_model_ = new FileListModel(catalogue_, view_, *this, this);
  file_list_ = new FileListView(panel_right);
  file_list_->setObjectName("AdvListView");
  file_list_->setModel(list_model_);
  file_list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  file_list_->setSelectionMode(QAbstractItemView::SingleSelection);
  file_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  file_list_->setShowGrid(true);
  file_list_->setWordWrap(false);
  // Sorting is left off in the view; header clicks go to on_list_header_clicked instead.
  file_list_->setSortingEnabled(false);
  file_list_->verticalHeader()->hide();
  file_list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  file_list_->verticalHeader()->setDefaultSectionSize(18);
  file_list_->horizontalHeader()->setSectionsClickable(true);
  // The arrow of the column the list is sorted by; none until the list is sorted.
  file_list_->horizontalHeader()->setSortIndicatorShown(true);
  // Section -1 matches no column, so no arrow shows until one is set.
  file_list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  file_list_->horizontalHeader()->setHighlightSections(false);
  file_list_->horizontalHeader()->setStretchLastSection(false);
  file_list_->setStyleSheet(
      "QHeaderView::section { background: #D7D7E5; }"
      "QTableView { selection-background-color: #D7D7E5; selection-color: black; }");
  // These are the starting widths of the seven columns, 640 px in total; apply_captions then calls
  // fit_list_columns.
  const std::array<int, 7> widths{135, 165, 70, 50, 100, 100, 20};
  for (int c = 0; c < 7; ++c) file_list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  file_list_->setContextMenuPolicy(Qt::CustomContextMenu);
  box->addWidget(file_list_, 1);

  list_menu_ = new QMenu(this);
  list_menu_->setObjectName("AdvPopupMenu");
  undelete_selected_action_ = list_menu_->addAction(QString());
  undelete_selected_action_->setObjectName("UndeleteSelected1");
  // Undelete Selected starts disabled, and Wipe Selected and its following separator start
  // disabled or hidden, so at first the menu shows only the selection entries below the first
  // separator.
  undelete_selected_action_->setEnabled(false);
  list_menu_->addSeparator();
  wipe_selected_action_ = list_menu_->addAction(QString());
  wipe_selected_action_->setObjectName("WipeSelected1");
  wipe_selected_action_->setEnabled(false);
  wipe_selected_action_->setVisible(false);
  wipe_separator_ = list_menu_->addSeparator();
  wipe_separator_->setObjectName("N2");
  wipe_separator_->setVisible(false);
  select_all_files_action_ = list_menu_->addAction(QString());
  select_all_files_action_->setObjectName("SelectAll1");
  unselect_all_files_action_ = list_menu_->addAction(QString());
  unselect_all_files_action_->setObjectName("UnselectAll1");
  reverse_file_selection_action_ = list_menu_->addAction(QString());
  reverse_file_selection_action_->setObjectName("ReverseSelection1");

  // Destination row and the total of the marked files.
  destination_bar_ = new QWidget(panel_right);
  destination_bar_->setObjectName("SelectFolderPanel");
  destination_bar_->setFixedHeight(37);
  keep_folders_box_ = new QCheckBox(destination_bar_);
  keep_folders_box_->setObjectName("KeepFolderHTMLCheckBox");
  // The row is placed by hand: keep-folders at (8, 1), the total at (260, 2) and the destination
  // caption at (8, 19); place_bar_controls positions the rest.
  keep_folders_box_->move(8, 1);
  // Beside it: a hash manifest of the run, written into the destination.
  manifest_box_ = new QCheckBox(destination_bar_);
  manifest_box_->setObjectName("ManifestCheckBox");
  marked_total_label_ = new QLabel(destination_bar_);
  marked_total_label_->setObjectName("TotalFilesizeHTMLStaticText");
  marked_total_label_->setTextFormat(Qt::RichText);
  marked_total_label_->move(260, 2);
  marked_total_label_->setVisible(false);
  destination_label_ = new QLabel(destination_bar_);
  destination_label_->setObjectName("UndelHTMLStaticText");
  destination_label_->move(8, 19);
  destination_edit_ = new QLineEdit(destination_bar_);
  destination_edit_->setObjectName("SaveAdvDirectoryEdit");
  destination_edit_->setFixedHeight(17);
  open_folder_link_ = new QLabel(destination_bar_);
  open_folder_link_->setObjectName("OpenLabel");
  open_folder_link_->setStyleSheet("color: #0000C0; text-decoration: underline;");
  destination_bar_->installEventFilter(this);
  box->addWidget(destination_bar_);
  // The default destination is the user's documents folder, shown with native separators.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  destination_edit_->setText(QDir::toNativeSeparators(documents));

  // Status / Preview header, then the log with the preview message behind it.
  status_header_ = new HeaderLabel(panel_right);
  status_header_->setObjectName("HTMLabelStatus");
  status_header_->setFixedHeight(25);
  // The callback receives the x coordinate of the press within the header.
  status_header_->on_mouse_down = [this](int x) { on_status_header_pressed(x); };
  box->addWidget(status_header_);
  bottom_panel_ = new QWidget(panel_right);
  bottom_panel_->setObjectName("PanelBottom");
  // The log keeps its height; the preview gets more room, taken from the list
  // (set_status_tab).
  bottom_panel_->setFixedHeight(80);
  // Both the preview panel and the log are put in cell (0, 0), so they overlap; the log, created
  // later, lies above it, and visibility decides which one shows.
  auto* stack = new QGridLayout(bottom_panel_);
  stack->setContentsMargins(0, 0, 0, 0);
  preview_panel_ = new QWidget(bottom_panel_);
  preview_panel_->setObjectName("PreviewPanel");
  auto* preview_box = new QVBoxLayout(preview_panel_);
  preview_box->setContentsMargins(0, 0, 0, 0);
  preview_box->setSpacing(2);
  preview_message_label_ = new QLabel(preview_panel_);
  preview_message_label_->setObjectName("PreviewStatusHTMLabel");
  preview_message_label_->setTextFormat(Qt::RichText);
  preview_message_label_->setAlignment(Qt::AlignCenter);
  preview_message_label_->setWordWrap(true);
  preview_message_label_->setStyleSheet("color: red; font-weight: bold;");
  preview_message_label_->setVisible(false);
  preview_picture_label_ = new QLabel(preview_panel_);
  preview_picture_label_->setObjectName("PreviewImageLabel");
  preview_picture_label_->setAlignment(Qt::AlignCenter);
  preview_picture_label_->setMinimumSize(1, 1);
  // With Ignored policies, a large picture cannot make the panel grow; fit_preview_picture scales
  // it to the label when the label is resized.
  preview_picture_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  preview_picture_label_->setVisible(false);
  preview_picture_label_->installEventFilter(this);
  preview_text_ = new QPlainTextEdit(preview_panel_);
  preview_text_->setObjectName("PreviewTextEdit");
  preview_text_->setReadOnly(true);
  preview_text_->setVisible(false);
  preview_box->addWidget(preview_message_label_);
  preview_box->addWidget(preview_picture_label_, 1);
  preview_box->addWidget(preview_text_, 1);
  preview_panel_->setVisible(false);
  log_view_ = new QPlainTextEdit(bottom_panel_);
  log_view_->setObjectName("AdvMemo");
  log_view_->setReadOnly(true);
  log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  stack->addWidget(preview_panel_, 0, 0);
  stack->addWidget(log_view_, 0, 0);
  box->addWidget(bottom_panel_);
  // Resizes of the right panel make eventFilter call fit_bottom_panel.
  panel_right->installEventFilter(this);
  // Starts on the status tab, with the log showing.
  set_status_tab(false);

  file_list_->on_cell_click = [this](int row, int column, bool shift) {
    on_list_cell_clicked(row, column, shift);
  };
  file_list_->on_space = [this] { on_list_space_pressed(); };
  file_list_->on_exit = [this] { on_list_focus_lost(); };
  connections_.push_back(QObject::connect(file_list_->selectionModel(),
                                          &QItemSelectionModel::selectionChanged, this,
                                          [this] { on_list_selection_changed(); }));
  connections_.push_back(QObject::connect(file_list_->horizontalHeader(),
                                          &QHeaderView::sectionClicked, this,
                                          [this](int column) { on_list_header_clicked(column); }));
  // activated fires only on a user's choice, so the setCurrentIndex(0) in apply_captions does not
  // trigger a re-sort.
  connections_.push_back(QObject::connect(sort_combo_, &QComboBox::activated, this,
                                          [this](int key) { on_sort_combo_activated(key); }));
  connections_.push_back(QObject::connect(
      file_list_, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& at) { list_menu_->popup(file_list_->viewport()->mapToGlobal(at)); }));
  connections_.push_back(QObject::connect(select_all_files_action_, &QAction::triggered, this,
                                          [this] { on_select_all_files_triggered(); }));
  connections_.push_back(QObject::connect(unselect_all_files_action_, &QAction::triggered, this,
                                          [this] { on_unselect_all_files_triggered(); }));
  connections_.push_back(QObject::connect(reverse_file_selection_action_, &QAction::triggered, this,
                                          [this] { on_reverse_file_selection_triggered(); }));
  return panel_right;
}

// Builds the 19 px status bar without a layout: three sunken labels, a progress bar, two more
// labels and a Stop button. place_bar_controls places them using panel_widths_, in the order kept
// in status_panels_.
void MainWindow::build_status_bar(QWidget* parent) {
  status_bar_ = new QFrame(parent);
  status_bar_->setObjectName("MainStatusBar");
  status_bar_->setFixedHeight(19);
  auto panel_label = [this](const char* name) {
    auto* label = new QLabel(status_bar_);
    label->setObjectName(name);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setContentsMargins(3, 0, 3, 0);
    return label;
  };
  version_panel_ = panel_label("StatusPanel0");
  filter_panel_ = panel_label("StatusPanel1");
  files_panel_ = panel_label("StatusPanel2");
  progress_bar_ = new QProgressBar(status_bar_);
  progress_bar_->setObjectName("ProgressBar");
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setFormat("%p%");
  progress_bar_->setAlignment(Qt::AlignCenter);
  auto* panel4 = panel_label("StatusPanel4");
  auto* panel5 = panel_label("StatusPanel5");
  // The order here is the order place_bar_controls lays the panels out from the left; the progress
  // bar is panel 3, which takes the leftover width.
  status_panels_ = {version_panel_, filter_panel_, files_panel_, progress_bar_, panel4, panel5};
  stop_button_ = new QToolButton(status_bar_);
  stop_button_->setObjectName("StopButton");
  stop_button_->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  stop_button_->setAutoRaise(true);
  stop_button_->setEnabled(false);
  // Stop overlaps panel 4, so it is raised above the panels; it stays disabled until enabled
  // elsewhere.
  stop_button_->raise();
  status_bar_->installEventFilter(this);
  connections_.push_back(
      QObject::connect(stop_button_, &QToolButton::clicked, this, [this] { on_stop_clicked(); }));
}

// Sets every visible text from the current language's messages and then re-places the bars,
// because several labels are resized with adjustSize and the bar layout depends on their widths.
// It is called from the constructor, and it can be called again to switch the language of an
// already built window.
void MainWindow::apply_captions() {
  setWindowTitle("Fennick" + qmsg(messages::main_title_suffix));
  nav_bar_->set_caption(drives_panel_, qmsg(messages::panel_drives));
  nav_bar_->set_caption(types_panel_, qmsg(messages::panel_types));
  nav_bar_->set_caption(folders_panel_, qmsg(messages::panel_folders));
  // The drive count follows the caption in parentheses; with three drives, it reads as the
  // fast-search text followed by " (3)".
  drives_caption_->setText(qmsg(messages::fast_search) + " (" + QString::number(drives_.size()) +
                           ")");
  version_panel_->setText(qmsg(messages::version_label) + fennick::version);
  set_filter_indicator();
  files_panel_->setText(qmsg(messages::files_label) +
                        QString::number(catalogue_.deleted_count() - catalogue_.wiped_count()));
  for (QTreeWidget* tree : {drive_tree_, type_tree_, folder_tree_}) {
    // Only the first top-level node is renamed; trees with no nodes are skipped.
    if (tree->topLevelItemCount() > 0)
      tree->topLevelItem(0)->setText(0, qmsg(messages::my_computer));
  }
  refresh_button_->setText(qmsg(messages::refresh_list));
  refresh_button_->setToolTip(qmsg(messages::refresh_list));
  add_image_button_->setText(qmsg(messages::add_image));
  add_image_action_->setText(qmsg(messages::add_image));
  start_button_->setText(qmsg(messages::start_scan));
  deep_scan_box_->setText(qmsg(messages::deep_scan));
  undelete_button_->setText(qmsg(messages::start_undelete));
  wipe_button_->setText(qmsg(messages::start_wipe));
  filter_button_->setText(qmsg(messages::filter_button));
  update_button_->setText(qmsg(messages::update_button));
  files_header_->setText(header_html(qmsg(messages::files_header), 4));
  // Re-applies the current tab, which also redraws the status/preview header in the new language.
  set_status_tab(preview_active_);
  fit_list_columns();
  // The preview's message follows the language too.
  if (preview_active_ && preview_record_ >= 0 &&
      static_cast<std::size_t>(preview_record_) < catalogue_.files().size() &&
      !preview_message_label_->isHidden()) {
    show_preview(catalogue_.files()[static_cast<std::size_t>(preview_record_)]);
  }
  destination_label_->setText(qmsg(messages::undelete_to));
  destination_label_->adjustSize();
  open_folder_link_->setText(qmsg(messages::open_folder));
  open_folder_link_->adjustSize();
  sort_label_->setText(qmsg(messages::sort_by) + " :");
  sort_label_->adjustSize();
  for (int k = 0; k < 7; ++k) sort_combo_->setItemText(k, qmsg(messages::field_none + k));
  // The sort box returns to its first entry, field_none, whenever captions are applied.
  sort_combo_->setCurrentIndex(0);
  list_model_->captions_changed();
  stop_button_->setToolTip(qmsg(messages::stop_button));
  select_all_drives_action_->setText(qmsg(messages::select_all_drives));
  unselect_all_drives_action_->setText(qmsg(messages::unselect_all_drives));
  reverse_drive_selection_action_->setText(qmsg(messages::reverse_drive_selection));
  help_button_->setText(qmsg(messages::help_button));
  languages_header_->setText(header_html(qmsg(messages::languages_header), 1));
  keep_folders_box_->setText(qmsg(messages::keep_folder_structure));
  keep_folders_box_->adjustSize();
  manifest_box_->setText(qmsg(messages::write_manifest));
  manifest_box_->adjustSize();
  undelete_selected_action_->setText(qmsg(messages::menu_undelete_selected));
  wipe_selected_action_->setText(qmsg(messages::menu_wipe_selected));
  select_all_files_action_->setText(qmsg(messages::select_all_files));
  unselect_all_files_action_->setText(qmsg(messages::unselect_all_files));
  reverse_file_selection_action_->setText(qmsg(messages::reverse_file_selection));
  update_total_label();
  clean_button_->setText(qmsg(messages::clean_drive));
  // Runs last, after every adjustSize above, so positions are computed from the new widths.
  place_bar_controls();
}

// Lays out the three hand-placed bars from their current sizes. It is called after caption
// changes, after window resizes and when any of the three bars is resized.
void MainWindow::place_bar_controls() {
  // Status bar: panel 3 takes what the fixed panels leave; Stop sits 7 px into panel 4.
  const int bar_width = status_bar_->width();
  // Panel 3 gets the bar width minus the other five panels, never less than zero. For example,
  // with the other five panels adding up to 600 px, a 926 px bar gives panel 3 326 px, and a 500
  // px bar gives it 0.
  panel_widths_[3] = std::max(0, bar_width - panel_widths_[0] - panel_widths_[1] -
                                     panel_widths_[2] - panel_widths_[4] - panel_widths_[5]);
  int x = 0;
  for (std::size_t i = 0; i < status_panels_.size(); ++i) {
    status_panels_[i]->setGeometry(x, 0, panel_widths_[i], status_bar_->height());
    x += panel_widths_[i];
  }
  const int stop_left =
      panel_widths_[0] + panel_widths_[1] + panel_widths_[2] + panel_widths_[3] + 7;
  // Stop is 24 px wide and 2 px shorter than the bar, which is 17 px on the 19 px bar, with a 1 px
  // gap above.
  stop_button_->setGeometry(stop_left, 1, 24, status_bar_->height() - 2);
  // Files header: the Sort By box at the right end, its label before it.
  files_header_->setGeometry(0, 0, files_header_bar_->width(), files_header_bar_->height());
  // The 120 px combo ends 5 px before the right edge and, in the 28 px bar, sits (28 - 20) / 2 = 4
  // px from the top; its label ends 5 px before it.
  const int combo_left = files_header_->width() - sort_combo_->width() - 5;
  sort_combo_->move(combo_left, (files_header_bar_->height() - sort_combo_->height()) / 2);
  sort_label_->move(combo_left - sort_label_->width() - 5,
                    (files_header_bar_->height() - sort_label_->height()) / 2);
  // Destination row: the two boxes, the marked files' total after them; "Open ..." at the
  // right end, the folder field up to it.
  const int panel_width = destination_bar_->width();
  manifest_box_->move(keep_folders_box_->x() + keep_folders_box_->width() + 16, 1);
  // The total stays at x 260 unless the two check boxes reach past 244 px, in which case it
  // follows them with a 16 px gap.
  marked_total_label_->move(std::max(260, manifest_box_->x() + manifest_box_->width() + 16), 2);
  open_folder_link_->move(panel_width - open_folder_link_->width() - 15, 19);
  const int edit_left = destination_label_->x() + destination_label_->width() + 6;
  destination_edit_->move(edit_left, 18);
  // For example, on a 647 px bar with the caption at x 8 and 70 px wide, the field starts at 84;
  // with a 60 px link, the link sits at 572 and the field is 647 - 84 - 60 - 20 = 483 px wide,
  // ending 5 px before the link. The field is never narrower than 20 px.
  destination_edit_->setFixedWidth(
      std::max(20, panel_width - edit_left - open_folder_link_->width() - 20));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The bars also report their own resize events through eventFilter; this call covers window
  // resizes.
  place_bar_controls();
}

// Re-places the bars, the bottom panel and the preview picture when they are resized, routes drag
// and drop on the drive tree's viewport, and re-applies a tree's current node when the tree gains
// focus. Only drive-tree drag and drop events return drive_tree_drop's result; every other event
// also goes on to the base filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize &&
      (watched == status_bar_ || watched == files_header_bar_ || watched == destination_bar_)) {
    place_bar_controls();
  } else if (event->type() == QEvent::Resize && watched == bottom_panel_->parentWidget()) {
    fit_bottom_panel();
  } else if (event->type() == QEvent::Resize && watched == preview_picture_label_) {
    fit_preview_picture();
  } else if (watched == drive_tree_->viewport() &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
              event->type() == QEvent::Drop)) {
    return drive_tree_drop(static_cast<QDropEvent*>(event));
  } else if (event->type() == QEvent::FocusIn) {
    // Entering a tree acts on its selected node.
    if (watched == folder_tree_) on_folder_tree_changed(folder_tree_->currentItem());
    // currentItem may be null when nothing is selected, and it is passed on as it is.
    if (watched == type_tree_) on_type_tree_changed(type_tree_->currentItem());
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
  // Called on every show, but on_first_activation acts only once.
  QMainWindow::showEvent(event);
  // Some platforms (offscreen, some window managers) never activate the window; its first
  // showing then counts as the first activation.
  on_first_activation();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only activation, not deactivation, counts.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) on_first_activation();
}

void MainWindow::on_first_activation() {
  // Whichever of a show or an activation comes first runs this; the flag makes the later one do
  // nothing.
  if (activated_once_) return;
  activated_once_ = true;
  // The timestamp uses the system locale's short date and long time format.
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + " " +
                        locale.toString(now.time(), QLocale::LongFormat);
  // Settings are read before the start line is logged.
  read_settings();
  out_text(text(messages::started_at) + stamp.toStdString(), messages::DialogKind::plain, false);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing during a run asks the run to stop, so the program ends soon after.
  if (run_active()) run_.request_stop();
  QMainWindow::closeEvent(event);
}

}  // namespace fennick::ui
