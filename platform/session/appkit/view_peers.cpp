/*
 * Builds Qt widgets for a tree of retained views and keeps the two in step. buildPeers picks a
 * widget by the view's type and appends a peer to one flat list; stacks and containers call it
 * again for their children. After that, state flows down through each peer's sync(), which
 * compares before it sets most values, while clicks, menu choices and row selections flow back up
 * through Qt signals. Where setting a widget could be mistaken for the user's action, its signals
 * are blocked or ignored during sync(). Layout is worked out from the constraints once, while
 * building.
 */
#include "platform/session/appkit/view_peers.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractTableModel>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableView>
#include <algorithm>
#include <map>
#include <cmath>

#include "platform/appkit/box.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/stack_view.h"
#include "platform/appkit/table_view.h"
#include "platform/session/appkit/application_icon.h"
#include "platform/session/appkit/look.h"

namespace platform::session {

QString toQString(const std::string& text) { return QString::fromStdString(text); }

// The retained class name becomes the object name, by which style sheets and findChild() can
// select the widget.
ViewPeer::ViewPeer(std::shared_ptr<View> view, QWidget* widget) : view_(std::move(view)), widget_(widget) {
  widget_->setObjectName(toQString(view_->className()));
}

void ViewPeer::setAccessibleName(const QString& name) {
  // Each change is announced to assistive tools: only real ones.
  if (widget_->accessibleName() != name) widget_->setAccessibleName(name);
}

void ViewPeer::sync() {
  const bool hidden = view_->isHidden();
  // A widget without a parent is a top-level window, and showing it would open it on its own, so
  // it is left alone.
  if (widget_->isHidden() != hidden && widget_->parentWidget()) widget_->setHidden(hidden);
  const QString toolTip = toQString(view_->toolTip());
  if (widget_->toolTip() != toolTip) widget_->setToolTip(toolTip);
  // An empty label leaves the name as it is, so that a subclass's sync() can supply one from its
  // text or title.
  if (!view_->accessibilityLabel().empty()) setAccessibleName(toQString(view_->accessibilityLabel()));
  // Only a Control has an enabled state to copy; the widgets of other views keep the one they
  // have.
  if (auto control = std::dynamic_pointer_cast<Control>(view_)) {
    if (widget_->isEnabled() != control->isEnabled()) widget_->setEnabled(control->isEnabled());
  }
}

namespace {

// A label that truncates its tail with an ellipsis when asked to, as AppKit
// labels do, instead of growing or clipping.
class Label : public QLabel {
 public:
  using QLabel::QLabel;
  void setElided(bool elided) {
    // Each change asks for a layout and a repaint, which wake the event loop.
    if (elided == elided_) return;
    elided_ = elided;
    updateGeometry();
    update();
  }
  // Without this, QLabel asks for the width of its whole text and the layout could not make it
  // narrower. Three ellipses are enough: at 12 pixels each the label may shrink to 36.
  QSize minimumSizeHint() const override {
    if (!elided_) return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
  }

 protected:
  // Shortening happens while painting, to the width of the moment, so text() keeps the full string
  // and widening the label brings it back. Wrapped labels go to QLabel, since elidedText() yields
  // a single line.
  void paintEvent(QPaintEvent* event) override {
    if (!elided_ || wordWrap()) return QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
  }

 private:
  bool elided_ = false;
};

class LabelPeer : public ViewPeer {
 public:
  // The base class is initialised before the members, so it copies the pointer before field_ takes
  // it by move. The other peers that move their argument rely on the same order.
  LabelPeer(std::shared_ptr<TextField> field, QWidget* parent)
      : ViewPeer(field, new Label(parent)), field_(std::move(field)), label_(static_cast<Label*>(widget_)) {
    label_->setTextFormat(Qt::PlainText);
    // Labels take no clicks, so a label over another view lets them through.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (field_->kind() == TextField::Kind::WrappingLabel) {
      label_->setWordWrap(true);
      // A vertical policy of Minimum makes the size hint the least height, so the layout does not
      // squeeze wrapped lines away.
      label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
  }
  void sync() override {
    ViewPeer::sync();
    const QString text = toQString(field_->stringValue());
    if (label_->text() != text) label_->setText(text);
    // Both modes end in an ellipsis at the tail, because the label's paintEvent elides on the
    // right only.
    label_->setElided(field_->lineBreakMode() == LineBreakMode::ByTruncatingTail ||
                      field_->lineBreakMode() == LineBreakMode::ByTruncatingMiddle);
    applyFont(*label_, field_->font());
    applyTextColor(*label_, field_->textColor());
    // The text names the label only when the view has no accessibility label. Otherwise this would
    // overwrite the name the base sync() has just set, and announce two changes on each pass.
    if (field_->accessibilityLabel().empty()) setAccessibleName(text);
  }

 private:
  std::shared_ptr<TextField> field_;
  Label* label_;
};

// An on/off switch drawn as a track with a knob, the way the platform's
// switch looks; operated by click, Space or Return.
class SwitchWidget : public QAbstractButton {
 public:
  explicit SwitchWidget(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // With the Fixed size policy this is the exact size and not just a preference.
  QSize sizeHint() const override { return {40, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel leaves room for the focus outline, which is drawn centred on the
    // track's edge.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor on = palette().color(QPalette::Highlight);
    const QColor off = palette().color(QPalette::Mid);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled()) fill.setAlphaF(0.4f);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight).darker(130), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 pixels from the track's edge. At 40 by 24 the track is 38 by 22 and starts
    // at 1, so the knob is 18 wide; it sits at x = 3 when off and at 39 - 2 - 18 = 19 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  }
};

class SwitchPeer : public ViewPeer {
 public:
  SwitchPeer(std::shared_ptr<Switch> control, QWidget* parent)
      : ViewPeer(control, new SwitchWidget(parent)), switch_(std::move(control)) {
    auto* button = static_cast<SwitchWidget*>(widget_);
    // Qt has already flipped the widget when clicked arrives; the next sync() sets it again from
    // the switch's state, which has the last word. The lambda captures the peer while the
    // connection ends with the widget, so the peer must live as long as the widget can be clicked.
    QObject::connect(button, &QAbstractButton::clicked, button, [this] { switch_->performClick(); });
  }
  void sync() override {
    ViewPeer::sync();
    auto* button = static_cast<SwitchWidget*>(widget_);
    const bool on = switch_->state() == NSControlStateValueOn;
    if (button->isChecked() != on) {
      // Keeps setChecked() from emitting toggled for a change that came from the view. The repaint
      // does not depend on signals and still takes place.
      const QSignalBlocker quiet(button);
      button->setChecked(on);
    }
  }

 private:
  std::shared_ptr<Switch> switch_;
};

class ButtonPeer : public ViewPeer {
 public:
  ButtonPeer(std::shared_ptr<Button> control, QWidget* parent)
      : ViewPeer(control, new QPushButton(parent)), button_(std::move(control)) {
    auto* push = static_cast<QPushButton*>(widget_);
    QObject::connect(push, &QPushButton::clicked, push, [this] { button_->performClick(); });
  }
  void sync() override {
    ViewPeer::sync();
    auto* push = static_cast<QPushButton*>(widget_);
    // Flat is the opposite of bordered, so equal values mean the two disagree: a flat push button
    // for a bordered view is true on both sides and gets setFlat(false).
    if (push->isFlat() == button_->isBordered()) push->setFlat(!button_->isBordered());
    if (button_->keyEquivalent() != keyEquivalent_) {
      keyEquivalent_ = button_->keyEquivalent();
      // The old shortcuts must go before new ones are made. Two shortcuts for one key in the same
      // window are ambiguous to Qt, which then does not emit activated for them.
      qDeleteAll(shortcuts_);
      shortcuts_.clear();
      for (const QKeySequence& keys : keySequences(keyEquivalent_)) {
        // Anywhere in the window, as the platform's key equivalents work.
        auto* shortcut = new QShortcut(keys, push, nullptr, nullptr, Qt::WindowShortcut);
        // click() takes the same way as the mouse: it emits clicked, and the connection made in
        // the constructor calls performClick().
        QObject::connect(shortcut, &QShortcut::activated, push, [push] {
          if (push->isEnabled() && push->isVisible()) push->click();
        });
        shortcuts_.push_back(shortcut);
      }
    }
    QString title = toQString(button_->title());
    // The icon is looked up only while the button has none, so once one is found later passes do
    // not ask the style again.
    if (const auto& image = button_->image(); image && push->icon().isNull()) {
      QIcon icon = symbolIcon(*image, push->style());
      if (!icon.isNull()) push->setIcon(icon);
      if (image->accessibilityDescription()) setAccessibleName(toQString(*image->accessibilityDescription()));
    }
    // An image without a system icon falls back to its text form.
    if (title.isEmpty() && push->icon().isNull() && button_->image()) title = symbolFallbackTitle(*button_->image());
    if (push->text() != title) push->setText(title);
    // By now the title may be the image's text form, which then names the button as well.
    if (!title.isEmpty() && button_->accessibilityLabel().empty()) setAccessibleName(title);
  }

 private:
  // A key equivalent without modifiers as keys of this keyboard: the
  // platform's Delete character is both Backspace and Delete here.
  static QList<QKeySequence> keySequences(const std::string& key) {
    if (key.empty()) return {};
    if (key == NSDeleteCharacter) return {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)};
    // Qt tells the main Return key from Enter on the keypad, so a carriage return needs both.
    if (key == "\r") return {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
    if (key == "\x1b") return {QKeySequence(Qt::Key_Escape)};
    // QKeySequence reads key names in capitals: "d" becomes "D", which means the D key without
    // Shift.
    return {QKeySequence(toQString(key).toUpper())};
  }

  std::shared_ptr<Button> button_;
  std::string keyEquivalent_;
  std::vector<QShortcut*> shortcuts_;
};

// A pop-up button whose title, when too long for it, ends in an ellipsis.
class PopUp : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // The frame and arrow are drawn first with the option untouched, then the label over them. Only
  // the copy of the text in the option is shortened, to the width the style leaves for it, so
  // currentText() stays whole for sync() and assistive tools.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

// A pop-up button to assistive tools: named by its label, as every control
// is (Qt's own names a closed combo box after its current item on this
// desktop), with the current item as its value and description.
class PopUpAccessible : public QAccessibleWidget {
 public:
  explicit PopUpAccessible(PopUp* popUp) : QAccessibleWidget(popUp, QAccessible::ComboBox) {}
  QString text(QAccessible::Text kind) const override {
    auto* box = static_cast<QComboBox*>(widget());
    switch (kind) {
      case QAccessible::Name:
        // The current item serves as the name only when the pop-up has no accessible name.
        return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
      case QAccessible::Value:
      case QAccessible::Description:
        return box->currentText();
      default:
        return QAccessibleWidget::text(kind);
    }
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  // Showing the menu and pressing both open the list; other actions go to the base class.
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      static_cast<QComboBox*>(widget())->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  // Qt offers objects of many kinds here, and nullptr leaves them to other factories. PopUp has no
  // Q_OBJECT, so its class name reads as QComboBox; dynamic_cast is what tells it from a plain
  // combo box.
  static QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* popUp = dynamic_cast<PopUp*>(object);
    return popUp ? new PopUpAccessible(popUp) : nullptr;
  }
};

class PopUpPeer : public ViewPeer {
 public:
  PopUpPeer(std::shared_ptr<PopUpButton> control, QWidget* parent)
      : ViewPeer(control, new PopUp(parent)), popUp_(std::move(control)) {
    // A static local is initialised once, so the factory is installed with the first pop-up and
    // not again. The comma expression only gives the call a value to store.
    static const bool accessible = (QAccessible::installFactory(&PopUpAccessible::factory), true);
    (void)accessible;
    auto* box = static_cast<QComboBox*>(widget_);
    // activated comes from the user's choice, including choosing the current item again.
    // currentIndexChanged would also fire for changes made by the program.
    QObject::connect(box, &QComboBox::activated, box, [this](int index) { popUp_->selectItemAndSendAction(index); });
    if (popUp_->contentCompressionResistancePriorityForOrientation(LayoutConstraintOrientation::Horizontal) <
        NSLayoutPriorityDefaultHigh) {
      // Gives way before its neighbours: long titles do not widen the window.
      box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      // An explicit minimum replaces the minimum size hint, which would make room for the longest
      // title. With characters averaging 7 pixels the box may shrink to 56.
      box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 8);
    }
  }
  void sync() override {
    ViewPeer::sync();
    auto* box = static_cast<QComboBox*>(widget_);
    QStringList titles;
    for (const auto& item : popUp_->itemArray()) titles << toQString(item->title());
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
    const QSignalBlocker quiet(box);
    // Refilled only when the titles or their order differ, because clear() also drops the current
    // item. The blocker above covers the refill as well as the selection below.
    if (titles != shown) {
      box->clear();
      box->addItems(titles);
    }
    const int selected = static_cast<int>(popUp_->indexOfSelectedItem());
    // Comes after the refill, since adding items to an empty combo box makes the first one
    // current. An index past the end shows no choice: 5 in a list of 3 becomes -1.
    if (box->currentIndex() != selected) box->setCurrentIndex(selected < box->count() ? selected : -1);
  }

 private:
  std::shared_ptr<PopUpButton> popUp_;
};

// The table's rows as its cells show them. The retained table holds cells
// for the rows in view only; a row Qt draws that the table has no cell for is
// asked of the delegate, as the real table asks when it draws a row
// (viewAtColumn:row:makeIfNecessary: YES). Those cells are dropped whenever
// the table reloads.
class TableModel : public QAbstractTableModel {
 public:
  explicit TableModel(std::shared_ptr<TableView> table) : table_(std::move(table)) {}
  // Gives the count of the last update() and not the table's present one, because Qt requires the
  // number of rows to stay the same until the model announces a change. A valid parent has no
  // rows, as the table is flat.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(table_->tableColumns().size());
  }
  // Roles other than these three return an empty value, which leaves fonts, colours and alignment
  // to the view's defaults.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    auto field = textField(index.row(), index.column());
    if (!field) return {};
    return toQString(role == Qt::ToolTipRole ? field->toolTip() : field->stringValue());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    const auto& columns = table_->tableColumns();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns.size()))
      return {};
    return toQString(columns[static_cast<std::size_t>(section)]->title());
  }
  // Follows a reload of the table: a new number of rows resets the view (and
  // its selection); new cells only repaint it.
  void update() {
    // The addresses of the cells are a fingerprint of what the table holds: they are compared with
    // the last set and never dereferenced. The walk starts at the first visible row and stops at
    // the first row without a cell in column 0, so ten rows of three columns give 30 entries.
    std::vector<const View*> cells;
    for (long row = table_->firstVisibleRow(); row < table_->numberOfRows(); ++row) {
      auto first = table_->viewAtColumnRow(0, row);
      if (!first) break;
      for (long column = 0; column < static_cast<long>(table_->tableColumns().size()); ++column)
        cells.push_back(table_->viewAtColumnRow(column, row).get());
    }
    const int rows = static_cast<int>(table_->numberOfRows());
    // The count may change only between beginResetModel() and endResetModel(). The reset loses the
    // widget's selection, which TablePeer::sync() restores right after this call.
    if (rows != rows_) {
      beginResetModel();
      rows_ = rows;
      made_.clear();
      cells_ = std::move(cells);
      endResetModel();
    } else if (cells != cells_) {
      made_.clear();
      cells_ = std::move(cells);
      // Covers the whole table: 5 rows of 2 columns report (0, 0) to (4, 1). With no rows there is
      // no last index to give.
      if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount({}) - 1));
    }
  }

 private:
  // Looks first at the table's own cell, then at one made earlier, and only then asks the
  // delegate. Returns nullptr for an index out of range and for a cell that is not a
  // TableCellView.
  std::shared_ptr<TextField> textField(int row, int column) const {
    const auto& columns = table_->tableColumns();
    if (row < 0 || row >= rows_ || column < 0 || column >= static_cast<int>(columns.size())) return nullptr;
    auto cell = table_->viewAtColumnRow(column, row);
    if (!cell) {
      // The reference is to the map's entry, so storing in it keeps the cell for the next role or
      // repaint. When the delegate returns nothing the entry stays empty, and the delegate is
      // asked again next time.
      auto& made = made_[{row, column}];
      if (!made)
        if (auto delegate = table_->delegate())
          made = delegate->tableViewViewForTableColumnRow(*table_, columns[static_cast<std::size_t>(column)].get(), row);
      cell = made;
    }
    auto view = std::dynamic_pointer_cast<TableCellView>(cell);
    return view ? view->textField() : nullptr;
  }

  std::shared_ptr<TableView> table_;
  int rows_ = 0;
  std::vector<const View*> cells_;
  // Cells obtained from the delegate, keyed by row and column. Mutable because Qt calls data() as
  // const, and that is where they are made.
  mutable std::map<std::pair<int, int>, std::shared_ptr<View>> made_;
};

// Columns that may autoresize share every change of the table's width
// equally, starting from their set widths.
class Table : public QTableView {
 public:
  Table(std::shared_ptr<TableView> table, QWidget* parent) : QTableView(parent), table_(std::move(table)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    const auto& columns = table_->tableColumns();
    std::vector<int> resizable;
    int total = 0;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      // Fixed columns count towards the total too, so only what they leave over or lack is shared
      // out.
      total += horizontalHeader()->sectionSize(i);
      if (columns[static_cast<std::size_t>(i)]->resizingMask() & NSTableColumnAutoresizingMask) resizable.push_back(i);
    }
    if (resizable.empty()) return;
    const int change = viewport()->width() - total;
    const int share = change / static_cast<int>(resizable.size());
    for (std::size_t k = 0; k < resizable.size(); ++k) {
      // The last column takes what the integer division leaves: 100 pixels over three columns are
      // 33, 33 and 34, and a loss of 100 is -33, -33 and -34.
      const int extra = k + 1 == resizable.size() ? change - share * static_cast<int>(k) : share;
      const int i = resizable[k];
      // No column handled here goes below 40 pixels, so in a very narrow table the columns can be
      // wider than the viewport together.
      horizontalHeader()->resizeSection(i, std::max(40, horizontalHeader()->sectionSize(i) + extra));
    }
  }

 private:
  std::shared_ptr<TableView> table_;
};

class TablePeer : public ViewPeer {
 public:
  TablePeer(std::shared_ptr<TableView> table, QWidget* parent)
      : ViewPeer(table, new Table(table, parent)), table_(std::move(table)), model_(table_) {
    auto* view = static_cast<QTableView*>(widget_);
    view->setModel(&model_);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control; the arrow keys move in it.
    view->setTabKeyNavigation(false);
    QObject::connect(view, &QAbstractItemView::doubleClicked, view,
                     [this](const QModelIndex& index) { table_->doubleClickRow(index.row()); });
    view->setTextElideMode(Qt::ElideRight);
    view->setWordWrap(false);
    view->setShowGrid(table_->style() != TableViewStyle::Inset);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row heights are whole pixels in Qt, so 24.5 becomes 25. The Fixed mode above keeps them at
    // that.
    view->verticalHeader()->setDefaultSectionSize(static_cast<int>(std::lround(table_->rowHeight())));
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto& columns = table_->tableColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Fixed stops the user from dragging the column's edge, but resizeSection() still works, and
      // Table::resizeEvent depends on that to share out the width.
      const bool userResizable = columns[i]->resizingMask() & NSTableColumnUserResizingMask;
      view->horizontalHeader()->setSectionResizeMode(static_cast<int>(i),
                                                     userResizable ? QHeaderView::Interactive : QHeaderView::Fixed);
      view->horizontalHeader()->resizeSection(static_cast<int>(i), static_cast<int>(std::lround(columns[i]->width())));
    }
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connectSelection();
  }

  void sync() override {
    ViewPeer::sync();
    auto* view = static_cast<QTableView*>(widget_);
    // The rows in view are as many as the viewport shows, a partly shown
    // one included.
    const double visible = view->viewport()->height() + table_->rowHeight();
    if (visible != visibleHeight_) {
      visibleHeight_ = visible;
      table_->setVisibleHeight(visible);
    }
    // While this is set, the handler in connectSelection() ignores selection changes. Without it,
    // selecting a row here on the table's behalf would go back to the table as the user's choice.
    syncing_ = true;
    model_.update();
    const long selected = table_->selectedRow();
    // No selection gives -1 either way, as value(0) of an empty list is an invalid index whose row
    // is -1.
    const int shown = view->selectionModel()->hasSelection() ? view->selectionModel()->selectedRows().value(0).row() : -1;
    if (selected != shown) {
      // The range is checked against the rows just updated; a selected row that the widget does
      // not have clears the selection instead.
      if (selected >= 0 && selected < model_.rowCount({})) {
        view->selectRow(static_cast<int>(selected));
      } else {
        view->clearSelection();
      }
    }
    syncing_ = false;
  }

 private:
  // The selection model stays across resets of the model.
  void connectSelection() {
    auto* view = static_cast<QTableView*>(widget_);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [this, view] {
                       if (syncing_) return;
                       const auto rows = view->selectionModel()->selectedRows();
                       // An empty selection is passed on as -1, the same value sync() uses for
                       // none.
                       table_->selectRow(rows.isEmpty() ? -1 : rows.front().row());
                     });
  }

  std::shared_ptr<TableView> table_;
  // Has to be declared after table_: members are built in order of declaration, and by then the
  // constructor's argument has been moved into table_. The view does not own its model, so the
  // model lives and dies with the peer.
  TableModel model_;
  // Starts below zero so that the first sync() passes on the real height.
  double visibleHeight_ = -1;
  bool syncing_ = false;
};

class ImagePeer : public ViewPeer {
 public:
  // The image is read once, here; later passes use the base sync() alone. Scaled contents fit the
  // picture to the label, so an icon of 128 pixels also fills a label whose constraints fix it at
  // 64.
  ImagePeer(std::shared_ptr<ImageView> imageView, QWidget* parent) : ViewPeer(imageView, new QLabel(parent)) {
    auto* label = static_cast<QLabel*>(widget_);
    label->setScaledContents(true);
    if (const auto& image = imageView->image(); image && image->isApplicationIcon()) {
      label->setPixmap(applicationIcon().pixmap(128));
      label->setAccessibleName(QStringLiteral("Velquin"));
    }
  }
};

class BoxPeer : public ViewPeer {
 public:
  BoxPeer(std::shared_ptr<Box> box, QWidget* parent) : ViewPeer(box, new QFrame(parent)) {
    auto* frame = static_cast<QFrame*>(widget_);
    if (box->boxType() == BoxType::Separator) {
      frame->setFrameShape(QFrame::HLine);
      frame->setFrameShadow(QFrame::Sunken);
    }
  }
};

// Stacks, containers and spacers: layout only.
class PlainPeer : public ViewPeer {
 public:
  PlainPeer(std::shared_ptr<View> view, QWidget* widget) : ViewPeer(std::move(view), widget) {}
};

// Constraints between `child` and `other` held by `holder`.
std::vector<LayoutConstraintPtr> constraintsBetween(const View& holder, const View* child, const View* other) {
  std::vector<LayoutConstraintPtr> found;
  for (const auto& constraint : holder.constraints()) {
    // The child has to be the first item; a constraint written from the holder to the child is not
    // found. With `other` null the search gives constraints without a second anchor, such as a
    // width of 40.
    if (constraint->firstAnchor().item().get() != child) continue;
    const auto& second = constraint->secondAnchor();
    if ((second ? second->item().get() : nullptr) != other) continue;
    found.push_back(constraint);
  }
  return found;
}

// Fixed and minimum sizes the view states about itself.
void applySizeConstraints(const View& view, QWidget& widget) {
  // Kept for the square case below, which needs a number: a height tied to a width that no
  // constraint states is left to the layout.
  std::optional<double> width;
  for (const auto& constraint : constraintsBetween(view, &view, nullptr)) {
    const int value = static_cast<int>(std::lround(constraint->constant()));
    const bool isWidth = constraint->firstAnchor().attribute() == LayoutAttribute::Width;
    if (!isWidth && constraint->firstAnchor().attribute() != LayoutAttribute::Height) continue;
    if (isWidth) width = constraint->constant();
    switch (constraint->relation()) {
      case LayoutRelation::Equal:
        // A fixed size sets both the minimum and the maximum, so the layout can neither stretch
        // nor shrink the widget that way.
        isWidth ? widget.setFixedWidth(value) : widget.setFixedHeight(value);
        break;
      case LayoutRelation::GreaterThanOrEqual:
        isWidth ? widget.setMinimumWidth(value) : widget.setMinimumHeight(value);
        break;
      case LayoutRelation::LessThanOrEqual:
        isWidth ? widget.setMaximumWidth(value) : widget.setMaximumHeight(value);
        break;
    }
  }
  // Height equal to its own width (a square).
  for (const auto& constraint : constraintsBetween(view, &view, &view)) {
    if (constraint->firstAnchor().attribute() == LayoutAttribute::Height &&
        constraint->secondAnchor()->attribute() == LayoutAttribute::Width && width) {
      // The relation's multiplier and constant count too: a width of 40 with multiplier 0.5 and
      // constant 4 gives a height of 24.
      widget.setFixedHeight(static_cast<int>(std::lround(*width * constraint->multiplier() + constraint->constant())));
    }
  }
}

// Compares the exact type, since a dynamic_cast would also accept every class derived from View.
bool isPlainView(const View& view) { return typeid(view) == typeid(View); }

QWidget* buildStack(const std::shared_ptr<StackView>& stack, QWidget* parent,
                    std::vector<std::unique_ptr<ViewPeer>>& peers) {
  auto* widget = new QWidget(parent);
  // Added before the children are built, so in the list a parent's peer comes before those of its
  // subviews.
  peers.push_back(std::make_unique<PlainPeer>(stack, widget));
  const bool vertical = stack->orientation() == UserInterfaceLayoutOrientation::Vertical;
  auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, widget);
  layout->setContentsMargins(0, 0, 0, 0);
  // Spacing is placed explicitly, so a custom spacing after a view replaces
  // the stack's spacing there instead of adding to it.
  layout->setSpacing(0);
  const bool equal = stack->distribution() == StackViewDistribution::FillEqually;
  const auto& arranged = stack->arrangedSubviews();
  for (std::size_t i = 0; i < arranged.size(); ++i) {
    const auto& child = arranged[i];
    QWidget* childWidget = buildPeers(child, widget, peers);
    const LayoutAttribute across = vertical ? LayoutAttribute::Width : LayoutAttribute::Height;
    bool fillsAcross = false;
    for (const auto& constraint : constraintsBetween(*stack, child.get(), stack.get()))
      fillsAcross |= constraint->firstAnchor().attribute() == across && constraint->secondAnchor()->attribute() == across;
    Qt::Alignment alignment;
    // An empty alignment lets the box layout stretch the child across the whole stack, which is
    // what tying its width or height to the stack's asks for. Any flag holds it at its own size
    // instead.
    if (!fillsAcross) {
      if (vertical) {
        alignment = stack->alignment() == LayoutAttribute::Leading    ? Qt::AlignLeft
                    : stack->alignment() == LayoutAttribute::Trailing ? Qt::AlignRight
                                                                      : Qt::AlignHCenter;
      } else {
        alignment = Qt::AlignVCenter;
      }
    }
    int stretch = 0;
    // Ignored drops the size hints along the stack, so the equal stretch factors alone divide the
    // space: three children in 300 pixels get 100 each, whatever their contents. The policy across
    // the stack is kept.
    if (equal) {
      stretch = 1;
      childWidget->setSizePolicy(vertical ? childWidget->sizePolicy().horizontalPolicy() : QSizePolicy::Ignored,
                                 vertical ? QSizePolicy::Ignored : childWidget->sizePolicy().verticalPolicy());
    } else if (isPlainView(*child)) {
      // Empty views give way first (spacers); a container without a natural
      // size takes the space the others leave.
      const bool spacer = child->subviews().empty();
      // True for a container with subviews in either direction and for an empty view in a
      // horizontal stack. An empty view in a vertical stack keeps stretch 0.
      if (spacer == !vertical || !spacer) {
        stretch = 1;
        childWidget->setSizePolicy(vertical ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                                   vertical ? QSizePolicy::Expanding : QSizePolicy::Preferred);
      }
    }
    layout->addWidget(childWidget, stretch, alignment);
    // Spacing goes between children and not after the last. With a spacing of 8 and a custom 20
    // after the second of three, the gaps are 8 and 20.
    if (i + 1 < arranged.size()) {
      layout->addSpacing(static_cast<int>(std::lround(stack->customSpacingAfterView(*child).value_or(stack->spacing()))));
    }
  }
  return widget;
}

// A plain view with subviews: each subview is placed by its constraints to
// this view (pinned edges become margins, centring an alignment with an
// offset); later subviews lie on top of earlier ones.
QWidget* buildContainer(const std::shared_ptr<View>& view, QWidget* parent,
                        std::vector<std::unique_ptr<ViewPeer>>& peers) {
  auto* widget = new QWidget(parent);
  peers.push_back(std::make_unique<PlainPeer>(view, widget));
  // All subviews share the grid's single cell, which lets them overlap, so each one's distance
  // from the edges has to come from its own contents margins.
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 0, 0, 0);
  for (const auto& child : view->subviews()) {
    QWidget* childWidget = buildPeers(child, widget, peers);
    QMargins margins;
    bool left = false, right = false, top = false, bottom = false, centreX = false, centreY = false;
    for (const auto& constraint : constraintsBetween(*view, child.get(), view.get())) {
      const int c = static_cast<int>(std::lround(constraint->constant()));
      switch (constraint->firstAnchor().attribute()) {
        case LayoutAttribute::Leading: left = true; margins.setLeft(c); break;
        // Trailing and bottom constants point inwards when negative, so -12 becomes a margin of
        // 12.
        case LayoutAttribute::Trailing: right = true; margins.setRight(-c); break;
        case LayoutAttribute::Top: top = true; margins.setTop(c); break;
        case LayoutAttribute::Bottom: bottom = true; margins.setBottom(-c); break;
        case LayoutAttribute::CenterX:
          centreX = true;
          // A margin on one side moves the centre by half its width, hence the doubling. With c =
          // 10, content 60 wide gets a left margin of 20; the 80 pixels centred in 200 run from 60
          // to 140, and the content from 80 to 140 has its centre at 110, 10 past the middle.
          c > 0 ? margins.setLeft(2 * c) : margins.setRight(-2 * c);
          break;
        case LayoutAttribute::CenterY:
          centreY = true;
          c > 0 ? margins.setTop(2 * c) : margins.setBottom(-2 * c);
          break;
        default: break;
      }
    }
    Qt::Alignment alignment;
    // One pinned edge aligns the child to it. With both edges pinned, or neither, no flag is set
    // and the child fills the cell in that direction.
    if (centreX) alignment |= Qt::AlignHCenter;
    else if (left != right) alignment |= left ? Qt::AlignLeft : Qt::AlignRight;
    if (centreY) alignment |= Qt::AlignVCenter;
    else if (top != bottom) alignment |= top ? Qt::AlignTop : Qt::AlignBottom;
    childWidget->setContentsMargins(margins);
    grid->addWidget(childWidget, 0, 0, alignment);
    childWidget->raise();
  }
  return widget;
}

// The peer P of a view that is a T (a control or another view without
// arranged subviews), or nullptr when it is not one.
template <typename T, typename P>
QWidget* leafPeer(const std::shared_ptr<View>& view, QWidget* parent, std::vector<std::unique_ptr<ViewPeer>>& peers) {
  // An empty view casts to an empty pointer, so a scroll view without a document gives nullptr
  // too. On failure nothing has been added to the list, so the caller is free to try another type.
  auto typed = std::dynamic_pointer_cast<T>(view);
  if (!typed) return nullptr;
  peers.push_back(std::make_unique<P>(typed, parent));
  return peers.back()->widget();
}

}  // namespace

// Counts the view itself and its descendants, hidden ones included: a view with two children, one
// of which has a child, gives 4.
std::size_t countViews(const View& view) {
  std::size_t count = 1;
  for (const auto& child : view.subviews()) count += countViews(*child);
  return count;
}

QWidget* buildPeers(const std::shared_ptr<View>& view, QWidget* parent, std::vector<std::unique_ptr<ViewPeer>>& peers) {
  QWidget* widget = nullptr;
  if (auto stack = std::dynamic_pointer_cast<StackView>(view)) {
    widget = buildStack(stack, parent, peers);
  } else if (auto scroll = std::dynamic_pointer_cast<ScrollView>(view)) {
    // The table is its own scroll area.
    if (auto* table = leafPeer<TableView, TablePeer>(scroll->documentView(), parent, peers)) {
      // Valid because TablePeer's widget is a QTableView. The scroll view gets no peer of its own
      // here; its scroller and border settings go to the table directly.
      auto* area = static_cast<QAbstractScrollArea*>(table);
      area->setVerticalScrollBarPolicy(scroll->hasVerticalScroller() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      if (scroll->borderType() == BorderType::NoBorder) area->setFrameShape(QFrame::NoFrame);
      widget = area;
    } else {
      widget = buildContainer(scroll, parent, peers);
    }
  } else {
    // The first match wins, so the order matters where one class derives from another: a
    // PopUpButton that is also a Button has to be tried before Button, or it would become a push
    // button.
    for (auto* leaf : {&leafPeer<TableView, TablePeer>, &leafPeer<TextField, LabelPeer>, &leafPeer<Switch, SwitchPeer>,
                       &leafPeer<PopUpButton, PopUpPeer>, &leafPeer<Button, ButtonPeer>,
                       &leafPeer<ImageView, ImagePeer>, &leafPeer<Box, BoxPeer>}) {
      if ((widget = leaf(view, parent, peers))) break;
    }
    if (!widget) widget = buildContainer(view, parent, peers);
  }
  // Runs once the widget is complete, so a size the view states replaces one set by a peer's
  // constructor, such as the pop-up's minimum width. For a table inside a scroll view, the scroll
  // view's sizes are the ones applied.
  applySizeConstraints(*view, *widget);
  return widget;
}

}  // namespace platform::session
