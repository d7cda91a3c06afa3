/*
 * Builds constraints from anchors and moves them in and out of views as they are activated. The
 * anchor methods all go through make(), which leaves the new constraint inactive; nothing reaches
 * a view until setActive(true). Activation picks a holder from the two items and registers the
 * constraint there, and deactivation undoes it through the remembered holder.
 */
#include "platform/appkit/layout_constraint.h"

#include "platform/appkit/view.h"

namespace platform {
namespace {

// Ownership by shared_ptr is required, since setActive calls shared_from_this().
LayoutConstraintPtr make(const LayoutAnchor& first, LayoutRelation relation, std::optional<LayoutAnchor> second,
                         double multiplier, double constant) {
  return std::make_shared<LayoutConstraint>(first, relation, std::move(second), multiplier, constant);
}

// The closest view that both views descend from.
std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
  // Climbs from a and stops at the first view that b descends from. For a button inside a box and
  // a label beside that box, the button and the box fail and their shared parent is returned.
  // Views in separate trees give null.
  for (auto candidate = a; candidate; candidate = candidate->superview()) {
    if (b->isDescendantOf(*candidate)) return candidate;
  }
  return nullptr;
}

}  // namespace

const char* layoutAttributeName(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::Leading: return "leading";
    case LayoutAttribute::Trailing: return "trailing";
    case LayoutAttribute::Top: return "top";
    case LayoutAttribute::Bottom: return "bottom";
    case LayoutAttribute::Width: return "width";
    case LayoutAttribute::Height: return "height";
    case LayoutAttribute::CenterX: return "centerX";
    case LayoutAttribute::CenterY: return "centerY";
  }
  return "?";
}

const char* layoutRelationSymbol(LayoutRelation relation) {
  switch (relation) {
    case LayoutRelation::LessThanOrEqual: return "<=";
    case LayoutRelation::Equal: return "==";
    case LayoutRelation::GreaterThanOrEqual: return ">=";
  }
  return "?";
}

LayoutConstraintPtr LayoutAnchor::constraintEqualToAnchor(const LayoutAnchor& other, double constant) const {
  return make(*this, LayoutRelation::Equal, other, 1, constant);
}
LayoutConstraintPtr LayoutAnchor::constraintGreaterThanOrEqualToAnchor(const LayoutAnchor& other,
                                                                       double constant) const {
  return make(*this, LayoutRelation::GreaterThanOrEqual, other, 1, constant);
}
LayoutConstraintPtr LayoutAnchor::constraintLessThanOrEqualToAnchor(const LayoutAnchor& other,
                                                                    double constant) const {
  return make(*this, LayoutRelation::LessThanOrEqual, other, 1, constant);
}
LayoutConstraintPtr LayoutAnchor::constraintEqualToAnchorMultiplier(const LayoutAnchor& other, double multiplier,
                                                                    double constant) const {
  return make(*this, LayoutRelation::Equal, other, multiplier, constant);
}
// With no second anchor, the constant is the whole right-hand side and the multiplier of 1 has no
// effect.
LayoutConstraintPtr LayoutAnchor::constraintEqualToConstant(double constant) const {
  return make(*this, LayoutRelation::Equal, std::nullopt, 1, constant);
}
LayoutConstraintPtr LayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const {
  return make(*this, LayoutRelation::GreaterThanOrEqual, std::nullopt, 1, constant);
}
LayoutConstraintPtr LayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const {
  return make(*this, LayoutRelation::LessThanOrEqual, std::nullopt, 1, constant);
}

// Null entries are skipped, and constraints that are already active are left as they are.
void LayoutConstraint::activateConstraints(const std::vector<LayoutConstraintPtr>& constraints) {
  for (const auto& constraint : constraints)
    if (constraint) constraint->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<LayoutConstraintPtr>& constraints) {
  for (const auto& constraint : constraints)
    if (constraint) constraint->setActive(false);
}

void LayoutConstraint::setActive(bool active) {
  // Repeating the current state does nothing, so a constraint is not added to its holder twice.
  if (active == active_) return;
  active_ = active;
  if (!active) {
    // The holder may already have been destroyed, in which case there is nothing to remove it
    // from.
    if (auto holder = holder_.lock()) holder->removeConstraint(*this);
    holder_.reset();
    return;
  }
  auto first = first_.item();
  if (!first) return;
  // The first item remains the holder when there is no second item, when that item is gone, or
  // when the two share no ancestor.
  std::shared_ptr<View> holder = first;
  if (second_) {
    if (auto second = second_->item()) {
      if (auto common = commonAncestor(first, second)) holder = common;
    }
  }
  holder->addConstraint(shared_from_this());
  // Kept as a weak pointer, so the constraint does not keep the view alive.
  holder_ = holder;
}

}  // namespace platform
