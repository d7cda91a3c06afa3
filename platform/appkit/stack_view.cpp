/*
 * Keeps the arranged order and custom gaps of a stack as plain records beside the ordinary subview
 * tree. A view enters both the arranged list and the subviews, but leaves them separately. Custom
 * gaps are held by weak reference, so recording one does not keep its view alive.
 */
#include "platform/appkit/stack_view.h"

#include <algorithm>

namespace platform {

const char* stackViewDistributionName(StackViewDistribution distribution) {
  switch (distribution) {
    case StackViewDistribution::GravityAreas: return "gravityAreas";
    case StackViewDistribution::Fill: return "fill";
    case StackViewDistribution::FillEqually: return "fillEqually";
    case StackViewDistribution::FillProportionally: return "fillProportionally";
    case StackViewDistribution::EqualSpacing: return "equalSpacing";
    case StackViewDistribution::EqualCentering: return "equalCentering";
  }
  return "?";
}

std::shared_ptr<StackView> StackView::stackViewWithViews(const std::vector<std::shared_ptr<View>>& views) {
  auto stack = std::make_shared<StackView>();
  for (const auto& view : views) stack->addArrangedSubview(view);
  return stack;
}

LayoutAttribute StackView::alignment() const {
  if (alignment_) return *alignment_;
  return orientation_ == UserInterfaceLayoutOrientation::Horizontal ? LayoutAttribute::CenterY
                                                                     : LayoutAttribute::CenterX;
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  // A view appears once in the list: adding A to [A, B, C] moves it to the end, giving [B, C, A].
  removeArrangedSubview(view);
  arranged_.push_back(view);
  if (view->superview().get() != this) addSubview(view);
}

// Only the arrangement changes; the view stays a subview.
void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
  std::erase(arranged_, view);
}

void StackView::setCustomSpacingAfterView(double spacing, const std::shared_ptr<View>& view) {
  if (!view) return;
  // Dropping the view's earlier entry keeps one gap per view, and entries of destroyed views go in
  // the same pass.
  std::erase_if(customSpacing_, [&](const auto& entry) {
    auto locked = entry.first.lock();
    return !locked || locked == view;
  });
  customSpacing_.emplace_back(view, spacing);
}

std::optional<double> StackView::customSpacingAfterView(const View& view) const {
  for (const auto& [entry, spacing] : customSpacing_) {
    auto locked = entry.lock();
    if (locked.get() == &view) return spacing;
  }
  return std::nullopt;
}

}  // namespace platform
