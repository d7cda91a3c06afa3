/*
 * Answers an open panel with a dialog listing installed applications and running programs without
 * a desktop entry. The peer gathers the identifiers that already have rules, opens the chooser and
 * passes its result to the panel. The list widget is the chooser's store: a selectable row carries
 * its answer, identifier and search text in item roles, and searching, window picking and the
 * final answer read them from there. Row 0 and runningHeader_ head the two sections, so
 * applications must be added before that second header and programs after it.
 */
#include "platform/session/appkit/open_panel_peer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/text.h"
#include "platform/session/appkit/view_peers.h"
#include "platform/session/workspace/desktop_entries.h"
#include "platform/session/workspace/front_window.h"
#include "platform/session/workspace/x11_connection.h"
#include "platform/session/workspace/x11_window_system.h"
#include "platform/workspace/workspace.h"

namespace platform::session {

namespace {

// The pointer picks a window only where the X server is the window system:
// a Wayland compositor lets no client grab the pointer over others' windows.
bool picksWithPointer() { return dynamic_cast<session::X11WindowSystem*>(&session::windowSystem()) != nullptr; }

// Header rows set none of these roles, so reading one from them gives an empty string.
constexpr int kPathRole = Qt::UserRole;          // what the panel answers with
constexpr int kIdentifierRole = Qt::UserRole + 1;  // desktop-entry id or program identifier
constexpr int kSearchRole = Qt::UserRole + 2;    // the texts the search field matches

QString q(const std::string& text) { return QString::fromStdString(text); }

// The entry's icon from the icon theme, else from the pixmaps folders (the
// freedesktop icon theme's own fallback), else a generic program's.
QIcon iconNamed(const std::string& icon) {
  QIcon found;
  // An absolute path names the image itself, so neither the theme nor the pixmaps folders are
  // asked.
  if (!icon.empty() && icon.front() == '/') found = QIcon(q(icon));
  if (!icon.empty() && icon.front() != '/') found = QIcon::fromTheme(q(icon));
  // For "xterm" this tries xterm.png, xterm.svg and xterm.xpm in each folder in turn. The loops
  // run on after a hit, but the found.isNull() test keeps the first one.
  if (found.isNull() && !icon.empty() && icon.front() != '/')
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("pixmaps"),
                                                           QStandardPaths::LocateDirectory))
      for (const char* suffix : {".png", ".svg", ".xpm"})
        if (QFileInfo file(folder + '/' + q(icon) + QString::fromLatin1(suffix)); found.isNull() && file.isFile())
          found = QIcon(file.filePath());
  // An empty name comes straight here, as for the programs without a desktop entry.
  if (found.isNull())
    found = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                             QApplication::style()->standardIcon(QStyle::SP_FileIcon));
  return found;
}

QListWidgetItem* header(const QString& title) {
  auto* item = new QListWidgetItem(title);
  // Without flags the row cannot be selected, and the loops below skip headers by testing for
  // exactly that flag.
  item->setFlags(Qt::NoItemFlags);
  QFont font = item->font();
  font.setBold(true);
  item->setFont(font);
  return item;
}

QString shownName(const QString& name, bool ruled) { return ruled ? name + QStringLiteral("（已有规则）") : name; }

// Arrow keys in the search field move through the list, as in a launcher.
class SearchKeys : public QObject {
 public:
  SearchKeys(QListWidget* list, QObject* parent) : QObject(parent), list_(list) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Other keys stay with the search field, so Left, Right, Home and End still edit the text.
      if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
        // The focus moves first, so later arrow keys reach the list directly. This press is then
        // sent on by hand, so that it already moves the selection, and returning true keeps the
        // search field from handling it too.
        list_->setFocus();
        QCoreApplication::sendEvent(list_, event);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QListWidget* list_;
};

// The bundle identifiers of the rules the settings window's table shows (the
// name cells' tool tips), so that the chooser can mark them. The delegate
// builds each cell afresh and keeps none, so asking for them changes nothing.
void collectRuled(View& view, std::set<std::string>& ruled) {
  if (auto* table = dynamic_cast<TableView*>(&view)) {
    auto delegate = table->delegate();
    const long column = table->columnWithIdentifier("name");
    // A negative column means the table has no "name" column, and a table without a delegate has
    // no cells to ask; both add nothing.
    if (delegate && column >= 0) {
      for (long row = 0; row < table->numberOfRows(); ++row) {
        auto cell = delegate->tableViewViewForTableColumnRow(*table, table->tableColumns()[column].get(), row);
        if (auto* cellView = dynamic_cast<TableCellView*>(cell.get()); cellView && cellView->textField())
          ruled.insert(cellView->textField()->toolTip());
      }
    }
  }
  // Goes down the whole view tree, so a table is found however deeply it is nested.
  for (const auto& sub : view.subviews()) collectRuled(*sub, ruled);
}

}  // namespace

ApplicationChooser::ApplicationChooser(const OpenPanel& panel, std::set<std::string> ruled, QWidget* parent)
    : QDialog(parent), ruled_(std::move(ruled)) {
  setWindowTitle(q(panel.title()));
  setObjectName(QStringLiteral("applicationChooser"));
  // Within the screen's free area, also at a large scale factor.
  QSize size(460, 540);
  // Width and height are limited separately: a free area of 1280 by 560 allows 1240 by 500, which
  // gives 460 by 500. Without a screen the full size stays.
  if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
  resize(size);

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("搜索应用：名称、类别、关键词或桌面文件名"));
  search_->setAccessibleName(QStringLiteral("搜索应用"));
  search_->setClearButtonEnabled(true);

  list_ = new QListWidget(this);
  list_->setAccessibleName(QStringLiteral("应用"));
  list_->setSelectionMode(panel.allowsMultipleSelection() ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection);
  list_->setIconSize(QSize(24, 24));
  list_->setSpacing(1);
  // The filter belongs to the search field and goes away with it.
  search_->installEventFilter(new SearchKeys(list_, search_));

  hint_ = new QLabel(this);
  hint_->setWordWrap(true);
  hint_->setForegroundRole(QPalette::PlaceholderText);
  hint_->setText(QStringLiteral("可按住 Ctrl 或 Shift 选择多个应用。没有列出的程序：点“选取窗口…”，再点它的窗口。"));

  pick_ = new QPushButton(QStringLiteral("选取窗口…"), this);
  // Push buttons in a dialog are auto-default, so with the focus here this one would otherwise
  // take Return over from the add button.
  pick_->setAutoDefault(false);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(pick_, QDialogButtonBox::ActionRole);
  add_ = buttons->addButton(QStringLiteral("添加"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  add_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(search_);
  layout->addWidget(list_, 1);
  layout->addWidget(hint_);
  layout->addWidget(buttons);

  // The installed applications, in the rules' name order.
  auto applications = launchableApplications();
  // Names are filled in before sorting, since the order and the count of equal names both rest on
  // them. A path ending in foo.desktop gives "foo".
  for (auto& app : applications)
    if (app.name.empty()) app.name = std::filesystem::path(app.path).stem().string();  // as the rule is named
  // Stable, so that entries of equal name keep the order in which they were found.
  std::stable_sort(applications.begin(), applications.end(), [](const auto& a, const auto& b) {
    return localizedStandardCompare(a.name, b.name) == ComparisonResult::OrderedAscending;
  });
  // Must be the first row: filter() hides this header as item 0.
  list_->addItem(header(QStringLiteral("应用")));
  // Two entries of one name (a second XTerm) each show their id, so that
  // both can be told apart and chosen.
  std::map<std::string, int> named;
  // Counted in a pass of its own, so that the first of two equal names gets its id as well as the
  // second.
  for (const auto& app : applications) ++named[app.name];
  for (const auto& app : applications) {
    QString label = q(app.name);
    if (named[app.name] > 1) label += QStringLiteral(" — ") + q(app.id);
    // The mark for an existing rule goes into the label only; the search text below is built
    // without it.
    auto* item = new QListWidgetItem(iconNamed(app.icon), shownName(label, ruled_.count(app.id)));
    // Joined by newlines, so that a typed word does not match across the end of one text and the
    // start of the next.
    QString searched = q(app.name) + '\n' + q(app.genericName) + '\n' + q(app.id);
    for (const auto& keyword : app.keywords) searched += '\n' + q(keyword);
    item->setData(kPathRole, q(app.path));
    item->setData(kIdentifierRole, q(app.id));
    item->setData(kSearchRole, searched);
    item->setToolTip(app.genericName.empty() ? q(app.id) : q(app.genericName) + QStringLiteral(" · ") + q(app.id));
    list_->addItem(item);
  }
  // Running programs without a desktop entry, known by their windows.
  runningHeader_ = header(QStringLiteral("正在运行、没有桌面文件的程序"));
  list_->addItem(runningHeader_);
  std::set<std::string> listed;
  for (const auto& running : Workspace::sharedWorkspace().runningApplications()) {
    const auto& id = running.bundleIdentifier();
    // Skips programs without an identifier, those whose identifier yields no program name, and
    // repeats. The insertion comes last, so only identifiers that get a row are recorded, and a
    // program running twice is listed once.
    if (!id || !programNameOf(*id) || !listed.insert(*id).second) continue;
    addProgram(*id, running.localizedName().value_or(*programNameOf(*id)), q(*id));
  }
  // Nothing is selected yet, so this disables the add button, and it hides the second header if no
  // program stands below it.
  filter({});

  connect(search_, &QLineEdit::textChanged, this, &ApplicationChooser::filter);
  connect(pick_, &QPushButton::clicked, this, &ApplicationChooser::pickWindow);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // With nothing selected the dialog stays open.
    if (!list_->selectedItems().isEmpty()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item->flags() & Qt::ItemIsSelectable) accept();
  });
  connect(list_, &QListWidget::itemSelectionChanged, this,
          [this] { add_->setEnabled(!list_->selectedItems().isEmpty()); });
  // Accepting and rejecting both end here, so a pick still waiting for its click does not outlast
  // the dialog.
  connect(this, &QDialog::finished, this, [] {
    if (picksWithPointer()) X11Connection::shared().cancelPick();
  });
  search_->setFocus();
}

ApplicationChooser::~ApplicationChooser() {
  // Covers a dialog deleted without having finished.
  if (picksWithPointer()) X11Connection::shared().cancelPick();
}

QListWidgetItem* ApplicationChooser::addProgram(const std::string& id, const std::string& name,
                                               const QString& detail) {
  auto* item = new QListWidgetItem(iconNamed({}), shownName(q(name), ruled_.count(id)));
  // There is no desktop file to name, so the identifier itself is the answer; chosen() hands it
  // out in the same form as a path.
  item->setData(kPathRole, q(id));
  item->setData(kIdentifierRole, q(id));
  item->setData(kSearchRole, q(name) + '\n' + q(id));
  item->setToolTip(detail);
  list_->addItem(item);
  return item;
}

// Shows the rows whose search text contains the trimmed input, ignoring case, and keeps selection,
// headers and add button in step. Typing "term" with nothing selected leaves the matching rows and
// selects the first, so Return adds it; a selected row that still matches is kept instead. It runs
// on each text change, and is called directly where the list was just filled or the field was
// cleared silently.
void ApplicationChooser::filter(const QString& text) {
  const QString wanted = text.trimmed();
  QListWidgetItem* firstShown = nullptr;
  bool selectionShown = false;
  int shownPrograms = 0;
  for (int row = 0; row < list_->count(); ++row) {
    auto* item = list_->item(row);
    if (!(item->flags() & Qt::ItemIsSelectable)) continue;
    const bool shown = wanted.isEmpty() || item->data(kSearchRole).toString().contains(wanted, Qt::CaseInsensitive);
    item->setHidden(!shown);
    // A row out of sight must not stay selected, or it would be added unnoticed.
    if (!shown) item->setSelected(false);
    if (shown && !firstShown) firstShown = item;
    if (shown && item->isSelected()) selectionShown = true;
    // Rows below the second header are the programs without a desktop entry; their number decides
    // whether that header shows.
    if (shown && row > list_->row(runningHeader_)) ++shownPrograms;
  }
  runningHeader_->setHidden(shownPrograms == 0);
  // The first header goes away during a search, even if applications match.
  list_->item(0)->setHidden(!wanted.isEmpty());
  // What the user typed is what Return adds.
  if (!wanted.isEmpty() && !selectionShown && firstShown) selectOnly(firstShown);
  add_->setEnabled(!list_->selectedItems().isEmpty());
}

void ApplicationChooser::selectOnly(QListWidgetItem* item) {
  list_->clearSelection();
  // The row may still be hidden by a search.
  item->setHidden(false);
  // The current item is where the arrow keys carry on from, so it moves along with the selection.
  list_->setCurrentItem(item);
  item->setSelected(true);
  list_->scrollToItem(item);
}

void ApplicationChooser::pickWindow() {
  if (!picksWithPointer()) {
    hint_->setText(QStringLiteral("这个会话中无法用鼠标选取窗口（只有 X11 会话可以）：请在列表中选择程序。"));
    return;
  }
  // The answer comes later, when the user has clicked, and the dialog may be gone by then; the
  // QPointer is null in that case. An empty window means that none was picked.
  const bool grabbed = X11Connection::shared().pickWindow([self = QPointer(this)](std::optional<xcb_window_t> w) {
    if (self) self->picked(w ? std::optional<unsigned>(*w) : std::nullopt);
  });
  hint_->setText(grabbed ? QStringLiteral("请点击要设置规则的程序的窗口；点右键取消。")
                         : QStringLiteral("无法选取窗口：另一个程序占用了鼠标指针，请稍后再试。"));
  // Disabled while a pick is under way, until picked() enables it again. After a failed grab it
  // stays usable for another try.
  pick_->setEnabled(!grabbed);
}

void ApplicationChooser::picked(std::optional<unsigned> window) {
  // Done before the early returns, so that each outcome leaves the button usable.
  pick_->setEnabled(true);
  auto application = window ? applicationOfWindow(*window) : std::nullopt;
  // Two cases share this exit, told apart by the hint: no window was picked, or its program could
  // not be identified.
  if (!application || !application->bundleIdentifier()) {
    hint_->setText(window ? QStringLiteral("无法识别这个窗口的程序（它没有告知进程、WM_CLASS 或程序名）。")
                          : QStringLiteral("没有选取窗口。"));
    return;
  }
  const std::string id = *application->bundleIdentifier();
  const QString name = q(application->localizedName().value_or(id));
  if (application->processIdentifier() == getpid()) {
    hint_->setText(QStringLiteral("这是 Velquin 自己的窗口，它不需要规则。"));
    return;
  }
  // Looks through both sections, hidden rows included, by identifier rather than by name, since
  // names can repeat.
  QListWidgetItem* found = nullptr;
  for (int row = 0; row < list_->count() && !found; ++row)
    if (list_->item(row)->data(kIdentifierRole).toString() == q(id)) found = list_->item(row);
  // A program started after the list was filled has no row yet and gets one at the end, in its
  // section. An identifier without a program name cannot be added this way and leads to the hint
  // below.
  if (!found && programNameOf(id)) {
    runningHeader_->setHidden(false);
    found = addProgram(id, name.toStdString(), q(id));
  }
  if (!found) {
    hint_->setText(QStringLiteral("“%1”的桌面文件（%2）不在应用列表中，无法添加。").arg(name, q(id)));
    return;
  }
  // An old search could hide the found row, so it is cleared; with signals blocked, filter() runs
  // once, from the call below, and not also from textChanged.
  search_->blockSignals(true);
  search_->clear();
  search_->blockSignals(false);
  filter({});
  // Replaces whatever was selected before, also several rows.
  selectOnly(found);
  hint_->setText(QStringLiteral("已选取“%1”（%2）。按“添加”为它设置规则。").arg(name, q(id)));
  // The click went to another program's window, so the dialog asks for the focus back, and the add
  // button is then ready for the keyboard.
  activateWindow();
  add_->setFocus();
}

// Gives the answers in list order, not in the order of selection: the desktop file's path for an
// installed application, the bare identifier for another program.
std::vector<std::filesystem::path> ApplicationChooser::chosen() const {
  std::vector<std::filesystem::path> paths;
  for (int row = 0; row < list_->count(); ++row)
    if (auto* item = list_->item(row); item->isSelected() && !item->isHidden())
      paths.emplace_back(item->data(kPathRole).toString().toStdString());
  return paths;
}

// Describes what the dialog shows now as a kind, a text, a rectangle in global coordinates and
// whether it can be used. Hidden rows and headers are left out.
std::vector<ApplicationChooser::Part> ApplicationChooser::parts() const {
  std::vector<Part> parts;
  auto global = [](const QWidget* widget, QRect local) { return QRect(widget->mapToGlobal(local.topLeft()), local.size()); };
  parts.push_back({QStringLiteral("panelSearch"), search_->text(), global(search_, search_->rect()), true});
  const QRect viewport = list_->viewport()->rect();
  for (int row = 0; row < list_->count(); ++row) {
    auto* item = list_->item(row);
    if (item->isHidden() || !(item->flags() & Qt::ItemIsSelectable)) continue;
    // Enabled while in view, where a click reaches it.
    const QRect rect = list_->visualItemRect(item);
    // Item rectangles are relative to the viewport, not to the list widget, so they are mapped
    // from there. A row scrolled partly out of view counts as not enabled.
    parts.push_back({item->isSelected() ? QStringLiteral("panelItemSelected") : QStringLiteral("panelItem"),
                     item->text(), global(list_->viewport(), rect), viewport.contains(rect)});
  }
  // The search is recursive, so the buttons inside the button box are found too.
  for (auto* button : findChildren<QPushButton*>())
    parts.push_back({QStringLiteral("panelButton"), button->text(), global(button, button->rect()), button->isEnabled()});
  parts.push_back({QStringLiteral("panelHint"), hint_->text(), global(hint_, hint_->rect()), true});
  return parts;
}

OpenPanelPeer::OpenPanelPeer(std::shared_ptr<OpenPanel> panel, QWidget* sheetParent) : panel_(std::move(panel)) {
  std::set<std::string> ruled;
  // Without a parent window the set stays empty and no row is marked.
  if (auto window = panel_->sheetParent(); window && window->contentView()) collectRuled(*window->contentView(), ruled);
  dialog_ = new ApplicationChooser(*panel_, std::move(ruled), sheetParent);
  dialog_->setWindowModality(sheetParent ? Qt::WindowModal : Qt::ApplicationModal);
  // The connection lives as long as the dialog and must not keep the panel alive.
  std::weak_ptr<OpenPanel> weak = panel_;
  QObject::connect(dialog_, &QDialog::finished, dialog_, [weak, dialog = dialog_.data()](int result) {
    auto answered = weak.lock();
    // A panel that is gone, or whose sheet is already down, gets no answer from here.
    if (!answered || !answered->isSheetUp()) return;
    if (result == QDialog::Accepted)
      answered->answer(dialog->chosen());
    else
      answered->cancel();
  });
  // Returns at once; the result arrives through the finished signal.
  dialog_->open();
}

OpenPanelPeer::~OpenPanelPeer() {
  // Deferred, because this may run while the dialog is still emitting finished, and deleting it
  // there would pull it from under its own signal.
  if (dialog_) dialog_->deleteLater();
}

}  // namespace platform::session
