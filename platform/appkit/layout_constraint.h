// Stand-in for Auto Layout's anchors and NSLayoutConstraint. Constraints are
// recorded with everything the program states (items, attributes, relation,
// constant, multiplier, active); they are never solved.
#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class View;

enum class LayoutAttribute { Leading, Trailing, Top, Bottom, Width, Height, CenterX, CenterY };
const char* layoutAttributeName(LayoutAttribute attribute);

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };
const char* layoutRelationSymbol(LayoutRelation relation);

using LayoutPriority = float;
inline constexpr LayoutPriority NSLayoutPriorityRequired = 1000;
inline constexpr LayoutPriority NSLayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority NSLayoutPriorityDefaultLow = 250;

class LayoutConstraint;
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

// One edge, centre or dimension of a view (NSLayoutAnchor and its
// NSLayoutXAxisAnchor / NSLayoutYAxisAnchor / NSLayoutDimension forms).
class LayoutAnchor {
 public:
  LayoutAnchor(std::weak_ptr<View> item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

  std::shared_ptr<View> item() const { return item_.lock(); }
  LayoutAttribute attribute() const { return attribute_; }

  LayoutConstraintPtr constraintEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
  LayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
  LayoutConstraintPtr constraintLessThanOrEqualToAnchor(const LayoutAnchor& other, double constant = 0) const;
  // NSLayoutDimension only (width, height).
  LayoutConstraintPtr constraintEqualToAnchorMultiplier(const LayoutAnchor& other, double multiplier,
                                                        double constant = 0) const;
  LayoutConstraintPtr constraintEqualToConstant(double constant) const;
  LayoutConstraintPtr constraintGreaterThanOrEqualToConstant(double constant) const;
  LayoutConstraintPtr constraintLessThanOrEqualToConstant(double constant) const;

 private:
  std::weak_ptr<View> item_;
  LayoutAttribute attribute_;
};

// first.attribute  relation  second.attribute * multiplier + constant
// (or relation constant when there is no second item).
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(LayoutAnchor first, LayoutRelation relation, std::optional<LayoutAnchor> second,
                   double multiplier, double constant)
      : first_(std::move(first)), relation_(relation), second_(std::move(second)),
        multiplier_(multiplier), constant_(constant) {}

  // NSLayoutConstraint activateConstraints: / deactivateConstraints:.
  static void activateConstraints(const std::vector<LayoutConstraintPtr>& constraints);
  static void deactivateConstraints(const std::vector<LayoutConstraintPtr>& constraints);

  const LayoutAnchor& firstAnchor() const { return first_; }
  const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }
  LayoutRelation relation() const { return relation_; }
  double constant() const { return constant_; }
  void setConstant(double constant) { constant_ = constant; }
  double multiplier() const { return multiplier_; }
  LayoutPriority priority() const { return priority_; }
  void setPriority(LayoutPriority priority) { priority_ = priority; }
  bool isActive() const { return active_; }
  // Activating adds the constraint to the closest common ancestor of its
  // items, as AppKit does (to the first item when they share none).
  void setActive(bool active);
  // The view that holds it while active.
  std::shared_ptr<View> holder() const { return holder_.lock(); }

 private:
  LayoutAnchor first_;
  LayoutRelation relation_;
  std::optional<LayoutAnchor> second_;
  double multiplier_;
  double constant_;
  LayoutPriority priority_ = NSLayoutPriorityRequired;
  bool active_ = false;
  std::weak_ptr<View> holder_;
};

}  // namespace platform
