// Stand-in for NSView: a node of the retained view tree with the properties
// the program sets. Views are owned through std::shared_ptr (plain
// construction: std::make_shared<View>()); a view owns its subviews and the
// constraints it holds, and knows its superview weakly.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/object.h"

namespace platform {

class Window;

// NSLayoutConstraintOrientation.
enum class LayoutConstraintOrientation { Horizontal = 0, Vertical = 1 };

class View : public Object {
 public:
  std::string className() const override { return "NSView"; }

  // --- tree ---
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Moves `view` here from any earlier superview, on top of the others.
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // The window whose content view tree holds this view, if any.
  std::shared_ptr<Window> window() const;
  bool isDescendantOf(const View& other) const;

  // --- properties ---
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool flag) { translatesAutoresizingMask_ = flag; }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  // Defaults as in AppKit: hugging 250, compression resistance 750.
  LayoutPriority contentHuggingPriorityForOrientation(LayoutConstraintOrientation orientation) const;
  void setContentHuggingPriority(LayoutPriority priority, LayoutConstraintOrientation orientation);
  LayoutPriority contentCompressionResistancePriorityForOrientation(LayoutConstraintOrientation orientation) const;
  void setContentCompressionResistancePriority(LayoutPriority priority, LayoutConstraintOrientation orientation);
  // Only the priorities the program set, for dumps.
  const std::map<LayoutConstraintOrientation, LayoutPriority>& explicitHuggingPriorities() const { return hugging_; }
  const std::map<LayoutConstraintOrientation, LayoutPriority>& explicitCompressionResistancePriorities() const {
    return compressionResistance_;
  }

  // --- anchors and the constraints this view holds ---
  LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
  LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
  LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
  LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
  LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::Width); }
  LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::Height); }
  LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
  LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }
  // In the order they were activated.
  const std::vector<LayoutConstraintPtr>& constraints() const { return constraints_; }
  void addConstraint(const LayoutConstraintPtr& constraint);
  void removeConstraint(const LayoutConstraint& constraint);

  // The content view of `window` records its window.
  void setOwningWindow(std::weak_ptr<Window> window) { owningWindow_ = std::move(window); }

 protected:
  std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }

 private:
  LayoutAnchor anchor(LayoutAttribute attribute);

  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<Window> owningWindow_;
  bool hidden_ = false;
  bool translatesAutoresizingMask_ = true;
  std::string toolTip_;
  std::string accessibilityLabel_;
  std::map<LayoutConstraintOrientation, LayoutPriority> hugging_;
  std::map<LayoutConstraintOrientation, LayoutPriority> compressionResistance_;
  std::vector<LayoutConstraintPtr> constraints_;
};
using ViewPtr = std::shared_ptr<View>;

}  // namespace platform
