// The widget peers' sync runs each time the event loop is about to wait. A
// pass that finds nothing changed must post nothing: a repaint or a layout
// request would wake the loop, which syncs again, and the program spins.
// Runs in-process on Qt's offscreen platform, with a window of every kind of
// view the peers show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <map>
#include <memory>

#include "platform/appkit/application.h"
#include "platform/appkit/box.h"
#include "platform/appkit/color_font.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/stack_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "platform/session/appkit/widget_peers.h"
#include "platform/session/appkit/window_peer.h"

namespace platform::session {
namespace {

// Paint, update and layout requests that reach any of this process's widgets.
class WorkCounter : public QObject {
 public:
  WorkCounter() { qApp->installEventFilter(this); }
  ~WorkCounter() override { qApp->removeEventFilter(this); }
  std::map<QString, int> counts;
  int total() const {
    int sum = 0;
    for (const auto& [what, count] : counts) sum += count;
    return sum;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::LayoutRequest) &&
        watched->isWidgetType()) {
      const QString name = watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                            : watched->objectName();
      counts[name + QStringLiteral(" ") + QString::number(static_cast<int>(type))] += 1;
    }
    return false;
  }
};

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  long numberOfRowsInTableView(TableView&) override { return 3; }
  std::shared_ptr<View> tableViewViewForTableColumnRow(TableView&, const TableColumn*, long row) override {
    auto cell = std::make_shared<TableCellView>();
    auto field = TextField::labelWithString("row " + std::to_string(row));
    cell->setTextField(field);
    cell->addSubview(field);
    return cell;
  }
};

// One pass as the event loop makes it: sync, then whatever that posted.
void idlePass() {
  WidgetPeers::shared().sync();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
}

class PeerSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::sharedApplication().resetForTesting();
    rows_ = std::make_shared<Rows>();
    status_ = TextField::wrappingLabelWithString("等待应用切换");
    status_->setTextColor(Color::secondaryLabelColor());
    elided_ = TextField::labelWithString("一个很长很长的标签，超出它的宽度时以省略号结尾");
    elided_->setLineBreakMode(LineBreakMode::ByTruncatingTail);
    elided_->setFont(Font::systemFontOfSize(13, FontWeight::Semibold));
    auto toggle = std::make_shared<Switch>();
    toggle->setState(NSControlStateValueOn);
    auto popUp = std::make_shared<PopUpButton>();
    popUp->addItemsWithTitles({"拼音", "注音"});
    popUp->selectItemAtIndex(1);
    auto table = std::make_shared<TableView>();
    auto column = TableColumn::initWithIdentifier("name");
    column->setTitle("应用");
    table->addTableColumn(column);
    table->setDataSource(rows_);
    table->setDelegate(rows_);
    table->reloadData();
    table->selectRow(1);
    auto scroll = std::make_shared<ScrollView>();
    scroll->setDocumentView(table);
    scroll->setHasVerticalScroller(true);
    auto separator = std::make_shared<Box>();
    separator->setBoxType(BoxType::Separator);
    auto image = std::make_shared<ImageView>();
    image->setImage(Image::applicationIcon());
    auto refresh = Button::buttonWithImage(Image::imageWithSystemSymbolName("arrow.clockwise", "刷新"), {}, "");
    auto stack = StackView::stackViewWithViews({image, elided_, toggle, popUp, Button::buttonWithTitle("添加应用…", {}, ""),
                                                refresh, scroll, separator, status_});
    stack->setOrientation(UserInterfaceLayoutOrientation::Vertical);
    window_ = Window::initWithContentRect(Rect{100, 100, 360, 420},
                                          NSWindowStyleMaskTitled | NSWindowStyleMaskClosable, BackingStore::Buffered,
                                          false);
    window_->setTitle("Velquin 设置");
    window_->contentView()->addSubview(stack);
    window_->makeKeyAndOrderFront();
    // Built, shown, laid out and painted once.
    for (int i = 0; i < 5; ++i) idlePass();
  }
  void TearDown() override {
    window_->close();
    idlePass();
    window_.reset();
    Application::sharedApplication().resetForTesting();
    idlePass();
  }

  std::shared_ptr<Rows> rows_;
  std::shared_ptr<TextField> status_;
  std::shared_ptr<TextField> elided_;
  std::shared_ptr<Window> window_;
};

std::string describe(const std::map<QString, int>& counts) {
  std::string text;
  for (const auto& [what, count] : counts) text += what.toStdString() + " ×" + std::to_string(count) + "; ";
  return text;
}

TEST_F(PeerSyncTest, PassesWithNothingChangedRepaintAndLayOutNothing) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "window shown" : "window hidden");
    if (!shown) {
      window_->orderOut();
      for (int i = 0; i < 3; ++i) idlePass();
    }
    WorkCounter counter;
    for (int i = 0; i < 5; ++i) idlePass();
    EXPECT_EQ(counter.total(), 0) << describe(counter.counts);
  }
}

// The counter sees the work a real change asks for: the test above could not
// pass by watching nothing.
TEST_F(PeerSyncTest, AChangedLabelIsLaidOutAndRepainted) {
  WidgetPeers::shared().peerOf(*window_)->widget()->activateWindow();
  WorkCounter counter;
  status_->setStringValue("笔记 → 繁体（注音）");
  for (int i = 0; i < 3; ++i) idlePass();
  EXPECT_GT(counter.total(), 0);
  const int afterChange = counter.total();
  for (int i = 0; i < 5; ++i) idlePass();
  EXPECT_EQ(counter.total(), afterChange) << describe(counter.counts);
}

}  // namespace
}  // namespace platform::session

int main(int argc, char** argv) {
  // No display needed: Qt's offscreen platform paints into memory.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
