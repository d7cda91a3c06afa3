// Stand-in for NSStackView: arranged subviews with orientation, alignment,
// spacing and distribution, recorded as set (the layout is not computed).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"

namespace platform {

// NSUserInterfaceLayoutOrientation.
enum class UserInterfaceLayoutOrientation { Horizontal = 0, Vertical = 1 };

enum class StackViewDistribution {
  GravityAreas = -1,
  Fill = 0,
  FillEqually = 1,
  FillProportionally = 2,
  EqualSpacing = 3,
  EqualCentering = 4,
};
const char* stackViewDistributionName(StackViewDistribution distribution);

class StackView : public View {
 public:
  // AppKit's default spacing between arranged views.
  static constexpr double kDefaultSpacing = 8;

  // stackViewWithViews: a horizontal stack arranging `views` in order.
  static std::shared_ptr<StackView> stackViewWithViews(const std::vector<std::shared_ptr<View>>& views);

  std::string className() const override { return "NSStackView"; }

  UserInterfaceLayoutOrientation orientation() const { return orientation_; }
  void setOrientation(UserInterfaceLayoutOrientation orientation) { orientation_ = orientation; }
  // Centre across the orientation unless set.
  LayoutAttribute alignment() const;
  void setAlignment(LayoutAttribute alignment) { alignment_ = alignment; }
  const std::optional<LayoutAttribute>& alignmentIfSet() const { return alignment_; }
  double spacing() const { return spacing_.value_or(kDefaultSpacing); }
  void setSpacing(double spacing) { spacing_ = spacing; }
  const std::optional<double>& spacingIfSet() const { return spacing_; }
  StackViewDistribution distribution() const { return distribution_.value_or(StackViewDistribution::GravityAreas); }
  void setDistribution(StackViewDistribution distribution) { distribution_ = distribution; }
  const std::optional<StackViewDistribution>& distributionIfSet() const { return distribution_; }

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Also makes the view a subview.
  void addArrangedSubview(const std::shared_ptr<View>& view);
  void removeArrangedSubview(const std::shared_ptr<View>& view);
  // setCustomSpacing:afterView: for an arranged view.
  void setCustomSpacingAfterView(double spacing, const std::shared_ptr<View>& view);
  // The custom spacing after `view`, if one was set.
  std::optional<double> customSpacingAfterView(const View& view) const;

 private:
  UserInterfaceLayoutOrientation orientation_ = UserInterfaceLayoutOrientation::Horizontal;
  std::optional<LayoutAttribute> alignment_;
  std::optional<double> spacing_;
  std::optional<StackViewDistribution> distribution_;
  std::vector<std::shared_ptr<View>> arranged_;
  std::vector<std::pair<std::weak_ptr<View>, double>> customSpacing_;
};
using StackViewPtr = std::shared_ptr<StackView>;

}  // namespace platform
