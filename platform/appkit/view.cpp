/*
 * Keeps both sides of the view tree in step: a parent's owning list of subviews and each child's
 * weak link back up. Moving a view through addSubview first detaches it from its old superview,
 * while the window and ancestry lookups climb the weak links. Priorities are stored only once set,
 * and their defaults are supplied on reading.
 */
#include "platform/appkit/view.h"

#include <algorithm>

#include "platform/appkit/window.h"

namespace platform {

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  // Keep the old superview alive while the view moves; removing it first
  // would otherwise be able to destroy it.
  auto keep = view;
  // Adding a view to the superview it already has moves it to the end: with [a, b], adding a gives
  // [b, a].
  view->removeFromSuperview();
  subviews_.push_back(view);
  // sharedView() needs this view to be owned by a shared_ptr already, so a constructor cannot add
  // subviews to its own view.
  view->superview_ = sharedView();
}

void View::removeFromSuperview() {
  auto parent = superview_.lock();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const std::shared_ptr<View>& v) { return v.get() == this; }),
                 siblings.end());
  superview_.reset();
}

std::shared_ptr<Window> View::window() const {
  const View* view = this;
  while (auto parent = view->superview_.lock()) {
    if (auto owner = view->owningWindow_.lock()) return owner;
    view = parent.get();
  }
  // The loop stops at a view without a living superview, so the root's window is read here; a
  // content view without a superview comes here at once.
  return view->owningWindow_.lock();
}

bool View::isDescendantOf(const View& other) const {
  for (const View* view = this; view;) {
    // A view counts as a descendant of itself.
    if (view == &other) return true;
    auto parent = view->superview_.lock();
    view = parent.get();
  }
  return false;
}

LayoutPriority View::contentHuggingPriorityForOrientation(LayoutConstraintOrientation orientation) const {
  auto found = hugging_.find(orientation);
  // The default is returned without being stored, so dumps of explicit priorities stay free of it.
  return found == hugging_.end() ? NSLayoutPriorityDefaultLow : found->second;
}

void View::setContentHuggingPriority(LayoutPriority priority, LayoutConstraintOrientation orientation) {
  hugging_[orientation] = priority;
}

LayoutPriority View::contentCompressionResistancePriorityForOrientation(
    LayoutConstraintOrientation orientation) const {
  auto found = compressionResistance_.find(orientation);
  return found == compressionResistance_.end() ? NSLayoutPriorityDefaultHigh : found->second;
}

void View::setContentCompressionResistancePriority(LayoutPriority priority,
                                                   LayoutConstraintOrientation orientation) {
  compressionResistance_[orientation] = priority;
}

void View::addConstraint(const LayoutConstraintPtr& constraint) {
  if (!constraint) return;
  // Duplicates are found by pointer, so activating the same constraint again keeps its first
  // position.
  if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end())
    constraints_.push_back(constraint);
}

void View::removeConstraint(const LayoutConstraint& constraint) {
  constraints_.erase(std::remove_if(constraints_.begin(), constraints_.end(),
                                    [&](const LayoutConstraintPtr& c) { return c.get() == &constraint; }),
                     constraints_.end());
}

LayoutAnchor View::anchor(LayoutAttribute attribute) {
  return LayoutAnchor(std::static_pointer_cast<View>(shared_from_this()), attribute);
}

}  // namespace platform
