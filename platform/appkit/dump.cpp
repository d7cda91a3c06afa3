/*
 * Turns a window, a view tree or a menu into lines of text by reading the objects and never
 * changing them. Small helpers format numbers, strings, masks and target/action pairs.
 * ViewTreeDumper does the tree work in order: it numbers the views and collects their constraints,
 * files the constraints under the view they will be listed with, then prints. Numbering has to be
 * complete before printing, since a line may name a view that is printed further down. The menu
 * dump needs no numbering and walks the items once.
 */
#include "platform/appkit/dump.h"

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

#include "platform/appkit/box.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/stack_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"

namespace platform {
namespace {

// std::to_chars writes the shortest digits that read back as the same double, regardless of
// locale, so 13.0 gives "13" and 0.5 gives "0.5". This keeps dumps comparable as text.
std::string number(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars adds no terminating null, so the string's end has to come from result.ptr.
  return std::string(buffer, result.ptr);
}

// Escaping newlines and other control characters keeps a value on its own line and makes invisible
// characters readable. A Delete key equivalent, for instance, comes out as "\x7f".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
        // negative and be escaped. With it, UTF-8 text passes through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789abcdef";
          out += "\\x";
          // High digit first, then low: 0x1b gives 1 and then b, printed as \x1b.
          out += hex[(c >> 4) & 0xf];
          out += hex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

const char* yesNo(bool flag) { return flag ? "yes" : "no"; }

std::string rect(const Rect& r) {
  return "(" + number(r.x) + ", " + number(r.y) + ", " + number(r.width) + ", " + number(r.height) + ")";
}

// Gives the mask in decimal, then the names of its known bits in parentheses. Bits without a name
// are kept as one decimal remainder, so titled plus an unnamed bit 4096 ends in "(titled|4096)". A
// mask of 0 prints just "0".
std::string styleMaskText(std::uint64_t mask) {
  static const std::pair<std::uint64_t, const char*> names[] = {{NSWindowStyleMaskTitled, "titled"},
                                                                {NSWindowStyleMaskClosable, "closable"},
                                                                {NSWindowStyleMaskMiniaturizable, "miniaturizable"},
                                                                {NSWindowStyleMaskResizable, "resizable"}};
  std::string parts;
  std::uint64_t rest = mask;
  for (const auto& [bit, name] : names) {
    if (!(mask & bit)) continue;
    if (!parts.empty()) parts += "|";
    parts += name;
    // Clearing the bits that were named leaves in rest only those the table doesn't know.
    rest &= ~bit;
  }
  if (rest) parts += (parts.empty() ? "" : "|") + std::to_string(rest);
  return std::to_string(mask) + (parts.empty() ? "" : "(" + parts + ")");
}

const char* backingName(BackingStore backing) {
  switch (backing) {
    case BackingStore::Retained: return "retained";
    case BackingStore::Nonretained: return "nonretained";
    case BackingStore::Buffered: return "buffered";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new enumerator isn't handled.
  return "?";
}

const char* orientationLetter(LayoutConstraintOrientation orientation) {
  return orientation == LayoutConstraintOrientation::Horizontal ? "h" : "v";
}

// Modifier names follow the table's order, not the bit order, and each ends in "+", so the key can
// be appended directly: shift and command give "shift+command+". Bits missing from the table are
// not shown.
std::string modifiersText(std::uint64_t mask) {
  static const std::pair<std::uint64_t, const char*> names[] = {{NSEventModifierFlagControl, "control"},
                                                                {NSEventModifierFlagOption, "option"},
                                                                {NSEventModifierFlagShift, "shift"},
                                                                {NSEventModifierFlagCommand, "command"}};
  std::string text;
  for (const auto& [bit, name] : names)
    if (mask & bit) text += std::string(name) + "+";
  return text;
}

// The receiver of a target/action pair or the owner of a data source.
template <typename T>
std::string objectName(const std::shared_ptr<T>& object, bool wasSet) {
  // A null object that had been set is one whose weak reference no longer locks. Callers that
  // can't tell this from never being set pass false and get "nil" for both.
  if (!object) return wasSet ? "(gone)" : "nil";
  // T may be an interface unrelated to Object, so the class name is looked up at run time; a
  // receiver that isn't an Object prints as "(object)".
  if (auto* named = dynamic_cast<const Object*>(object.get())) return named->className();
  return "(object)";
}

// The result starts with a space, ready to append to a line, and is empty when neither action nor
// target was set. If just one was set both are still printed, the missing one as "none" or "nil".
std::string targetActionText(const TargetAction& pair) {
  if (pair.action.empty() && !pair.targetSet) return "";
  std::string text = " action=" + (pair.action.empty() ? std::string("none") : pair.action);
  return text + " target=" + objectName(pair.target.lock(), pair.targetSet);
}

// Dumps one tree per instance: the numbers and collected constraints build up in the fields and
// are never cleared, so a second tree needs a new dumper.
class ViewTreeDumper {
 public:
  explicit ViewTreeDumper(std::ostringstream& out) : out_(out) {}

  // The three passes depend on one another: placing constraints looks up the numbers, and printing
  // reads both the numbers and the placed constraints.
  void dump(const View& root, int depth) {
    numberTree(root);
    placeConstraints();
    print(root, depth, nullptr);
  }

 private:
  // Pass 1: numbers in print order; constraints collected from their holders.
  void numberTree(const View& view) {
    // The visiting order here must match print(): the view itself, then a table's cells row by
    // row, then the subviews. If one changes without the other, the numbers no longer rise down
    // the page.
    numbers_[&view] = next_++;
    for (const auto& constraint : view.constraints()) held_.emplace_back(&view, constraint);
    if (auto* table = dynamic_cast<const TableView*>(&view)) {
      // Cells are asked for again when printing, and numbers are kept by address, so the table has
      // to hand back the same cell object both times; a different one would be named "#?".
      for (long row = 0; row < table->numberOfRows(); ++row)
        for (long column = 0; column < static_cast<long>(table->tableColumns().size()); ++column)
          if (auto cell = table->viewAtColumnRow(column, row)) numberTree(*cell);
    }
    for (const auto& subview : view.subviews()) numberTree(*subview);
  }

  // Lists a constraint under its first item rather than its holder. If #1 holds a constraint whose
  // first item is #3, it appears under #3. This can't be done while numbering, because the first
  // item may not have its number yet.
  void placeConstraints() {
    for (const auto& [holder, constraint] : held_) {
      auto first = constraint->firstAnchor().item();
      // The holder is the fallback when the first item has been destroyed or lies outside the
      // dumped tree, as can happen when dumping a single view; otherwise the constraint would not
      // be printed at all.
      const View* owner = first && numbers_.count(first.get()) ? first.get() : holder;
      listed_[owner].push_back(constraint);
    }
  }

  // A null pointer and a view outside the dumped tree both give "#?", so callers may pass the
  // result of an expired weak reference.
  std::string name(const View* view) const {
    auto found = view ? numbers_.find(view) : numbers_.end();
    return found == numbers_.end() ? "#?" : "#" + std::to_string(found->second);
  }

  std::string constraintText(const View& listedUnder, const LayoutConstraint& c) const {
    auto first = c.firstAnchor().item();
    // The first item is left out when it is the view the line is listed under, and named only when
    // the constraint fell back to its holder.
    std::string text = first.get() == &listedUnder ? "" : name(first.get()) + ".";
    text += layoutAttributeName(c.firstAnchor().attribute());
    text += " ";
    text += layoutRelationSymbol(c.relation());
    text += " ";
    if (c.secondAnchor()) {
      text += name(c.secondAnchor()->item().get()) + "." + layoutAttributeName(c.secondAnchor()->attribute());
      // Neutral terms are dropped: a multiplier of 1 and a constant of 0 print nothing. The sign
      // becomes the operator, so a constant of -8 reads " - 8" instead of " + -8".
      if (c.multiplier() != 1) text += " * " + number(c.multiplier());
      if (c.constant() > 0) text += " + " + number(c.constant());
      if (c.constant() < 0) text += " - " + number(-c.constant());
    } else {
      // Without a second item the constant is the whole right-hand side, so it is printed even
      // when 0 and keeps its own sign.
      text += number(c.constant());
    }
    if (c.priority() != NSLayoutPriorityRequired) text += " @" + number(c.priority());
    return text;
  }

  void line(int depth, const std::string& text) { out_ << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << '\n'; }

  // Shows only what departs from the usual state or was explicitly set, which keeps lines short
  // and means that an absent property stands for its default.
  std::string viewProperties(const View& view) const {
    std::string p;
    if (view.isHidden()) p += " hidden";
    if (!view.translatesAutoresizingMaskIntoConstraints()) p += " translatesAutoresizingMask=no";
    if (!view.toolTip().empty()) p += " toolTip=" + quoted(view.toolTip());
    if (!view.accessibilityLabel().empty()) p += " accessibilityLabel=" + quoted(view.accessibilityLabel());
    for (const auto& [orientation, priority] : view.explicitHuggingPriorities())
      p += std::string(" hugging.") + orientationLetter(orientation) + "=" + number(priority);
    for (const auto& [orientation, priority] : view.explicitCompressionResistancePriorities())
      p += std::string(" compressionResistance.") + orientationLetter(orientation) + "=" + number(priority);
    return p;
  }

  // The first matching class ends the chain, so a view gets one class's properties. The Control
  // part follows separately because text fields, switches and buttons are also controls and need
  // both.
  std::string classProperties(const View& view) const {
    std::string p;
    if (auto* field = dynamic_cast<const TextField*>(&view)) {
      // Indexed by the value of TextField::Kind, so the order must follow that enum: Field, Label,
      // WrappingLabel.
      static const char* kinds[] = {"field", "label", "wrappingLabel"};
      p += std::string(" ") + kinds[static_cast<int>(field->kind())] + " " + quoted(field->stringValue());
      // The IfSet getters tell a chosen value from a default: a field left alone prints no font,
      // although font() would report the 13 point system font. A regular weight is not spelled
      // out.
      if (auto font = field->fontIfSet())
        p += " font=system " + number(font->pointSize()) +
             (font->weight() == FontWeight::Regular ? "" : std::string(" ") + fontWeightName(font->weight()));
      if (auto color = field->textColorIfSet()) p += " color=" + color->name();
      if (auto mode = field->lineBreakModeIfSet()) p += std::string(" lineBreak=") + lineBreakModeName(*mode);
    } else if (auto* toggle = dynamic_cast<const Switch*>(&view)) {
      // The state is a plain integer, and anything other than NSControlStateValueOn prints as off.
      p += std::string(" state=") + (toggle->state() == NSControlStateValueOn ? "on" : "off");
    } else if (auto* button = dynamic_cast<const Button*>(&view)) {
      if (!button->title().empty()) p += " title=" + quoted(button->title());
      if (auto image = button->image()) p += " image=" + imageText(*image);
      if (!button->isBordered()) p += " bordered=no";
      if (!button->keyEquivalent().empty()) p += " keyEquivalent=" + quoted(button->keyEquivalent());
    } else if (auto* popUp = dynamic_cast<const PopUpButton*>(&view)) {
      p += " items=" + std::to_string(popUp->numberOfItems()) + " selected=" + std::to_string(popUp->indexOfSelectedItem());
    } else if (auto* stack = dynamic_cast<const StackView*>(&view)) {
      p += std::string(" orientation=") +
           (stack->orientation() == UserInterfaceLayoutOrientation::Horizontal ? "horizontal" : "vertical");
      if (auto alignment = stack->alignmentIfSet()) p += std::string(" alignment=") + layoutAttributeName(*alignment);
      if (auto spacing = stack->spacingIfSet()) p += " spacing=" + number(*spacing);
      if (auto distribution = stack->distributionIfSet())
        p += std::string(" distribution=") + stackViewDistributionName(*distribution);
    } else if (auto* scroll = dynamic_cast<const ScrollView*>(&view)) {
      // The document view is normally printed after this line; its number is already known from
      // the first pass.
      p += " documentView=" + name(scroll->documentView().get());
      p += std::string(" verticalScroller=") + yesNo(scroll->hasVerticalScroller());
      if (scroll->hasHorizontalScroller()) p += " horizontalScroller=yes";
      p += std::string(" autohidesScrollers=") + yesNo(scroll->autohidesScrollers());
      p += std::string(" border=") + borderTypeName(scroll->borderType());
    } else if (auto* table = dynamic_cast<const TableView*>(&view)) {
      if (auto style = table->styleIfSet()) p += std::string(" style=") + tableViewStyleName(*style);
      if (auto height = table->rowHeightIfSet()) p += " rowHeight=" + number(*height);
      if (auto autoresizing = table->columnAutoresizingStyleIfSet())
        p += std::string(" columnAutoresizing=") + columnAutoresizingStyleName(*autoresizing);
      // Passing false means a data source or delegate that no longer exists prints "nil", the same
      // as one never set.
      p += " dataSource=" + objectName(table->dataSource(), false);
      p += " delegate=" + objectName(table->delegate(), false);
      p += " rows=" + std::to_string(table->numberOfRows()) + " selectedRow=" + std::to_string(table->selectedRow());
      if (!table->doubleAction().empty()) p += " doubleAction=" + table->doubleAction();
    } else if (auto* box = dynamic_cast<const Box*>(&view)) {
      static const std::map<BoxType, const char*> types = {
          {BoxType::Primary, "primary"}, {BoxType::Separator, "separator"}, {BoxType::Custom, "custom"}};
      // at() throws std::out_of_range for a type not in the map, so a new BoxType needs an entry
      // here.
      p += std::string(" boxType=") + types.at(box->boxType());
    } else if (auto* imageView = dynamic_cast<const ImageView*>(&view)) {
      p += " image=" + (imageView->image() ? imageText(*imageView->image()) : std::string("none"));
    } else if (auto* cell = dynamic_cast<const TableCellView*>(&view)) {
      if (cell->textField()) p += " textField=" + name(cell->textField().get());
    }
    if (auto* control = dynamic_cast<const Control*>(&view)) {
      if (!control->isEnabled()) p += " enabled=no";
      p += targetActionText(control->targetAction());
    }
    return p;
  }

  static std::string imageText(const Image& image) {
    std::string text = image.description();
    if (image.accessibilityDescription()) text += " description=" + quoted(*image.accessibilityDescription());
    return text;
  }

  // parentStack is the stack view directly above, or null. It is needed because being arranged and
  // custom spacing are known to the stack, not to the view.
  void print(const View& view, int depth, const StackView* parentStack) {
    std::string text = name(&view) + " " + view.className() + classProperties(view) + viewProperties(view);
    if (parentStack) {
      bool arranged = false;
      for (const auto& a : parentStack->arrangedSubviews()) arranged = arranged || a.get() == &view;
      // A stack can have subviews it doesn't lay out; the mark tells them from arranged ones,
      // which look the same in the subview list.
      if (!arranged) text += " notArranged";
      if (auto spacing = parentStack->customSpacingAfterView(view)) text += " spacingAfter=" + number(*spacing);
    }
    line(depth, text);
    if (auto found = listed_.find(&view); found != listed_.end())
      for (const auto& constraint : found->second) line(depth + 1, "constraint " + constraintText(view, *constraint));
    if (auto* popUp = dynamic_cast<const PopUpButton*>(&view)) printItems(*popUp, depth + 1);
    if (auto* table = dynamic_cast<const TableView*>(&view)) printTable(*table, depth + 1);
    // Null unless this view is a stack, so the stack's marks reach its direct subviews and not
    // deeper ones.
    auto* stack = dynamic_cast<const StackView*>(&view);
    for (const auto& subview : view.subviews()) print(*subview, depth + 1, stack);
  }

  void printItems(const PopUpButton& popUp, int depth) {
    for (long i = 0; i < popUp.numberOfItems(); ++i) {
      auto item = popUp.itemAtIndex(i);
      std::string text = "item " + std::to_string(i) + " " + quoted(item->title());
      if (item->representedObject()) text += " object=" + quoted(*item->representedObject());
      // A selected index outside the items, such as -1, simply marks no item.
      if (i == popUp.indexOfSelectedItem()) text += " (selected)";
      line(depth, text);
    }
  }

  void printTable(const TableView& table, int depth) {
    for (const auto& column : table.tableColumns())
      line(depth, "column " + quoted(column->identifier()) + " title=" + quoted(column->title()) +
                      " width=" + number(column->width()) + " resizingMask=" + std::to_string(column->resizingMask()));
    for (long row = 0; row < table.numberOfRows(); ++row) {
      line(depth, "row " + std::to_string(row) + (row == table.selectedRow() ? " (selected)" : ""));
      const auto& columns = table.tableColumns();
      for (long column = 0; column < static_cast<long>(columns.size()); ++column) {
        auto cell = table.viewAtColumnRow(column, row);
        // A missing cell still gets a line, so the columns stay accounted for; it takes no number,
        // as numberTree() skips it too.
        line(depth + 1, "cell " + quoted(columns[static_cast<std::size_t>(column)]->identifier()) + (cell ? "" : " none"));
        // Cells sit two levels below the table's own entries, under their row and cell lines, and
        // have no parent stack.
        if (cell) print(*cell, depth + 2, nullptr);
      }
    }
  }

  std::ostringstream& out_;
  // Keyed by address, so the views must stay alive for the whole dump.
  std::map<const View*, int> numbers_;
  int next_ = 1;
  // Holder and constraint, in the order the holders were numbered; this order carries over to the
  // constraint lines under a view.
  std::vector<std::pair<const View*, LayoutConstraintPtr>> held_;
  std::map<const View*, std::vector<LayoutConstraintPtr>> listed_;
};

}  // namespace

std::string dumpViewTree(const Window& window) {
  std::ostringstream out;
  out << window.className() << " title=" << quoted(window.title()) << '\n';
  out << "  contentRect=" << rect(window.contentRect()) << " styleMask=" << styleMaskText(window.styleMask())
      << " backing=" << backingName(window.backing()) << " defer=" << yesNo(window.isDeferred()) << '\n';
  out << "  contentMinSize=" << number(window.contentMinSize().width) << "x" << number(window.contentMinSize().height)
      << " centered=" << yesNo(window.wasCentered()) << " releasedWhenClosed=" << yesNo(window.isReleasedWhenClosed())
      << " alpha=" << number(window.alphaValue()) << " ignoresMouseEvents=" << yesNo(window.ignoresMouseEvents())
      << " collectionBehavior=" << window.collectionBehavior() << '\n';
  out << "  visible=" << yesNo(window.isVisible()) << " miniaturized=" << yesNo(window.isMiniaturized())
      << " key=" << yesNo(window.isKeyWindow()) << '\n';
  out << "contentView\n";
  // The content view is dereferenced unchecked, so the window must have one. It starts at depth 1,
  // beneath the "contentView" line.
  ViewTreeDumper(out).dump(*window.contentView(), 1);
  return out.str();
}

std::string dumpView(const View& view) {
  std::ostringstream out;
  ViewTreeDumper(out).dump(view, 0);
  return out.str();
}

std::string dumpMenu(const Menu& menu) {
  std::ostringstream out;
  out << menu.className();
  if (!menu.title().empty()) out << " title=" << quoted(menu.title());
  out << '\n';
  // The printed index is the item's position in the menu, separators included: with a separator at
  // 1, the next item is 2.
  for (long i = 0; i < menu.numberOfItems(); ++i) {
    auto item = menu.itemAtIndex(i);
    out << "  " << i << " ";
    if (item->isSeparatorItem()) {
      out << "separator\n";
      // A separator's line ends here, without title, action or key.
      continue;
    }
    out << quoted(item->title());
    if (!item->isEnabled()) out << " disabled";
    out << targetActionText(item->targetAction());
    if (!item->keyEquivalent().empty())
      out << " key=" << modifiersText(item->keyEquivalentModifierMask()) << quoted(item->keyEquivalent());
    if (item->representedObject()) out << " object=" << quoted(*item->representedObject());
    out << '\n';
  }
  return out.str();
}

}  // namespace platform
