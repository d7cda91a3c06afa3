// Qt widget peers of the retained view tree. The tree stays the one model of
// a window: each peer mirrors its view's state (sync) and turns real user
// input into the view's own operations (performClick, selectItemAndSendAction,
// selectRow), so the program sees exactly what the tests of the retained tree
// see.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/appkit/view.h"

namespace platform::session {

// One view and its widget. Peers are owned by their window's peer, in tree
// order; the widgets by Qt's parent chain.
class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  // Brings the widget in line with the view, touching only what differs.
  virtual void sync();
  QWidget* widget() const { return widget_; }
  const std::shared_ptr<View>& view() const { return view_; }

 protected:
  ViewPeer(std::shared_ptr<View> view, QWidget* widget);
  void setAccessibleName(const QString& name);
  std::shared_ptr<View> view_;
  QWidget* widget_;
};

// Builds the widgets for `view` and everything under it, laid out as its
// stack views and constraints describe. Appends every peer to `peers`; the
// returned widget is the top one, parented to `parent`.
QWidget* buildPeers(const std::shared_ptr<View>& view, QWidget* parent,
                    std::vector<std::unique_ptr<ViewPeer>>& peers);

// The number of views in the tree under `view`, itself included: the peers
// are built again when it changes.
std::size_t countViews(const View& view);

QString toQString(const std::string& text);

}  // namespace platform::session
