// The settings window: built once at launch, hidden when closed, refreshed
// each time it is shown.
#include <algorithm>

#include "platform/foundation/text.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

using platform::LayoutConstraint;
using platform::LayoutConstraintOrientation;
using platform::StackView;
using platform::UserInterfaceLayoutOrientation;

// Shared by the captions, the hint, the empty-rules label and the status line, so that they stay
// one size.
constexpr double kSecondaryFontSize = 12;

std::shared_ptr<platform::TextField> sectionTitle(const std::string& text, double size) {
  auto label = platform::TextField::labelWithString(text);
  label->setFont(platform::Font::systemFontOfSize(size, platform::FontWeight::Semibold));
  return label;
}

std::shared_ptr<platform::TextField> secondaryLabel(const std::string& text) {
  auto label = platform::TextField::labelWithString(text);
  label->setFont(platform::Font::systemFontOfSize(kSecondaryFontSize));
  label->setTextColor(platform::Color::secondaryLabelColor());
  return label;
}

// The root stack aligns its views to the leading edge, so a view keeps its own width unless tied
// to the stack like this. The view has to be added first: a constraint can only be activated
// between views that already have a common ancestor.
void addFullWidth(const std::shared_ptr<platform::View>& view, const std::shared_ptr<StackView>& stack) {
  stack->addArrangedSubview(view);
  LayoutConstraint::activateConstraints({view->widthAnchor().constraintEqualToAnchor(stack->widthAnchor())});
}

// An empty view that gives way first, pushing what follows to the far edge.
std::shared_ptr<platform::View> spacer() {
  auto view = std::make_shared<platform::View>();
  view->setContentHuggingPriority(platform::NSLayoutPriorityDefaultLow, LayoutConstraintOrientation::Horizontal);
  return view;
}

// A stack view is horizontal unless told otherwise, so no orientation is set here; the vertical
// stacks set theirs.
std::shared_ptr<StackView> horizontalStack(const std::vector<std::shared_ptr<platform::View>>& views) {
  return StackView::stackViewWithViews(views);
}

// Wires up a picker the caller already owns and puts its caption above it. Both pickers send the
// same action, because sourcesChanged reads the two of them together and does not ask which one
// changed.
std::shared_ptr<platform::View> pickerGroup(const std::string& title, const std::shared_ptr<platform::PopUpButton>& picker,
                                            const std::weak_ptr<platform::Object>& target) {
  picker->setTarget(target);
  picker->setAction("sourcesChanged");
  // The caption is a separate view, so the pop-up needs a name of its own for assistive tools.
  picker->setAccessibilityLabel(title);
  auto caption = secondaryLabel(title);
  auto group = StackView::stackViewWithViews({caption, picker});
  group->setOrientation(UserInterfaceLayoutOrientation::Vertical);
  group->setAlignment(platform::LayoutAttribute::Leading);
  group->setSpacing(5);
  LayoutConstraint::activateConstraints({picker->widthAnchor().constraintEqualToAnchor(group->widthAnchor())});
  // A long source name is cut short inside the pop-up instead of forcing its column, and with it
  // the window, to grow.
  picker->setContentCompressionResistancePriority(platform::NSLayoutPriorityDefaultLow,
                                                  LayoutConstraintOrientation::Horizontal);
  return group;
}

}  // namespace

// Creates the window and lays out and wires the controls, which are members and must exist by now.
// A shared pointer must already own the controller, or weak_from_this() is empty and the buttons
// get no target. The source pickers and the mode picker get no items here; refreshSourcePickers
// fills them when the window is shown.
void AppDelegate::buildSettingsWindow() {
  const std::weak_ptr<platform::Object> target = weak_from_this();
  auto& application = platform::Application::sharedApplication();

  window = platform::Window::initWithContentRect(
      platform::Rect{0, 0, 640, 516},
      platform::NSWindowStyleMaskTitled | platform::NSWindowStyleMaskClosable |
          platform::NSWindowStyleMaskMiniaturizable | platform::NSWindowStyleMaskResizable,
      platform::BackingStore::Buffered, false);
  window->setTitle("Velquin 设置");
  // Smaller than the initial content by 30 by 26 points, which is as far as the user can shrink
  // it.
  window->setContentMinSize(platform::Size{610, 490});
  window->center();
  // Closing must leave the window alive, since the same object is shown again later. AppKit would
  // otherwise release a window created in code when it closes.
  window->setReleasedWhenClosed(false);

  auto content = window->contentView();
  auto root = std::make_shared<StackView>();
  root->setOrientation(UserInterfaceLayoutOrientation::Vertical);
  root->setAlignment(platform::LayoutAttribute::Leading);
  root->setSpacing(12);
  // Otherwise the view's autoresizing mask would be turned into constraints that conflict with the
  // four edges pinned below. The same goes for the scroll view and the empty-rules label.
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(root);
  // Trailing and bottom offsets are negative because they are measured from the far edges inwards.
  // With the initial 640 by 516 content the root is 592 wide and 480 high.
  LayoutConstraint::activateConstraints({
      root->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 24),
      root->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor(), -24),
      root->topAnchor().constraintEqualToAnchor(content->topAnchor(), 20),
      root->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor(), -16),
  });

  // Header: icon, name, and the switch for automatic switching.
  auto icon = platform::ImageView::imageViewWithImage(application.applicationIconImage());
  LayoutConstraint::activateConstraints({
      icon->widthAnchor().constraintEqualToConstant(38),
      icon->heightAnchor().constraintEqualToAnchor(icon->widthAnchor()),
  });
  pauseButton->setTarget(target);
  pauseButton->setAction("checkboxChanged");
  pauseButton->setState(config.enabled ? platform::NSControlStateValueOn : platform::NSControlStateValueOff);
  pauseButton->setAccessibilityLabel("自动切换");
  auto header = horizontalStack(
      {icon, sectionTitle("Velquin", 23), spacer(), platform::TextField::labelWithString("自动切换"), pauseButton});
  header->setSpacing(9);
  addFullWidth(header, root);
  // Replaces the root's usual gap of 12 after this one view.
  root->setCustomSpacingAfterView(22, header);

  // Input sources title with the refresh button; a plain text button where the
  // symbol image is not available.
  std::shared_ptr<platform::Button> refreshButton;
  if (auto symbol = platform::Image::imageWithSystemSymbolName("arrow.clockwise", "刷新输入法")) {
    refreshButton = platform::Button::buttonWithImage(symbol, target, "refreshClicked");
  } else {
    refreshButton = platform::Button::buttonWithTitle("刷新", target, "refreshClicked");
  }
  refreshButton->setBordered(false);
  refreshButton->setToolTip("刷新已启用的输入法");
  addFullWidth(horizontalStack({sectionTitle("输入法", 15), spacer(), refreshButton}), root);

  auto pickers = horizontalStack(
      {pickerGroup("默认输入法", simplePicker, target), pickerGroup("备用输入法", traditionalPicker, target)});
  // Both groups keep the same width whatever their names: with a root of 592 and a gap of 18, each
  // gets 287.
  pickers->setDistribution(platform::StackViewDistribution::FillEqually);
  pickers->setSpacing(18);
  addFullWidth(pickers, root);

  auto hint = secondaryLabel("未设置规则的应用使用默认输入法。");
  root->addArrangedSubview(hint);
  root->setCustomSpacingAfterView(20, hint);

  root->addArrangedSubview(sectionTitle("应用规则", 15));

  // The rules table in a scroll view, with the empty-rules label over it.
  auto nameColumn = platform::TableColumn::initWithIdentifier("name");
  nameColumn->setTitle("应用");
  nameColumn->setWidth(310);
  nameColumn->setResizingMask(platform::NSTableColumnAutoresizingMask | platform::NSTableColumnUserResizingMask);
  // The identifiers are used outside this function: the cell builder shows the application for
  // "name" and the input source for anything else, and changeRule looks up "mode" to reload one
  // cell. Change them together.
  auto modeColumn = platform::TableColumn::initWithIdentifier("mode");
  modeColumn->setTitle("输入法");
  modeColumn->setWidth(240);
  modeColumn->setResizingMask(platform::NSTableColumnAutoresizingMask | platform::NSTableColumnUserResizingMask);
  table->addTableColumn(nameColumn);
  table->addTableColumn(modeColumn);
  table->setDelegate(std::static_pointer_cast<platform::TableViewDelegate>(weakSelf().lock()));
  table->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(weakSelf().lock()));
  table->setStyle(platform::NSTableViewStyleInset);
  table->setRowHeight(30);
  table->setColumnAutoresizingStyle(platform::NSTableViewUniformColumnAutoresizingStyle);
  // Keyboard and assistive-tool users reach the rules as others do: a
  // double-click changes the row's rule, Delete removes it.
  table->setAccessibilityLabel("应用规则");
  table->setTarget(target);
  table->setDoubleAction("changeRule");

  auto scroll = std::make_shared<platform::ScrollView>();
  scroll->setDocumentView(table);
  scroll->setHasVerticalScroller(true);
  scroll->setAutohidesScrollers(true);
  scroll->setBorderType(platform::NSBezelBorder);

  auto tableArea = std::make_shared<platform::View>();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  emptyRulesLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
  emptyRulesLabel->setTextColor(platform::Color::secondaryLabelColor());
  emptyRulesLabel->setFont(platform::Font::systemFontOfSize(kSecondaryFontSize));
  // The label is added after the scroll view, so that it is drawn over the table.
  tableArea->addSubview(scroll);
  tableArea->addSubview(emptyRulesLabel);
  // The minimum height keeps the table usable in a small window. A positive vertical offset moves
  // down, so at the minimum of 105 the label's centre lies 66.5 below the top.
  LayoutConstraint::activateConstraints({
      tableArea->heightAnchor().constraintGreaterThanOrEqualToConstant(105),
      scroll->leadingAnchor().constraintEqualToAnchor(tableArea->leadingAnchor()),
      scroll->trailingAnchor().constraintEqualToAnchor(tableArea->trailingAnchor()),
      scroll->topAnchor().constraintEqualToAnchor(tableArea->topAnchor()),
      scroll->bottomAnchor().constraintEqualToAnchor(tableArea->bottomAnchor()),
      emptyRulesLabel->centerXAnchor().constraintEqualToAnchor(tableArea->centerXAnchor()),
      emptyRulesLabel->centerYAnchor().constraintEqualToAnchor(tableArea->centerYAnchor(), 14),
  });
  addFullWidth(tableArea, root);

  // Buttons: the variant for new or changed rules, add, change, delete.
  modePicker->setAccessibilityLabel("规则使用的输入法");
  modePicker->setContentCompressionResistancePriority(platform::NSLayoutPriorityDefaultLow,
                                                      LayoutConstraintOrientation::Horizontal);
  auto addButton = platform::Button::buttonWithTitle("添加应用…", target, "addApp");
  changeButton->setTitle("修改所选规则");
  changeButton->setTarget(target);
  changeButton->setAction("changeRule");
  removeButton->setTitle("删除");
  removeButton->setTarget(target);
  removeButton->setAction("removeRule");
  // The Delete key presses this button. removeRule does nothing without a selected rule.
  removeButton->setKeyEquivalent(platform::NSDeleteCharacter);
  auto buttons = horizontalStack({modePicker, addButton, spacer(), changeButton, removeButton});
  buttons->setSpacing(8);
  addFullWidth(buttons, root);

  auto separator = std::make_shared<platform::Box>();
  separator->setBoxType(platform::NSBoxSeparator);
  addFullWidth(separator, root);

  statusLabel->setFont(platform::Font::systemFontOfSize(kSecondaryFontSize));
  addFullWidth(statusLabel, root);
}

// The pickers come before the status, because refreshing them may clear switchInEffect.
// refreshClicked and enabledSourcesChanged keep the same order.
void AppDelegate::showSettingsWindow() {
  refreshSourcePickers();
  updateStatus();
  // A miniaturized window is restored from the Dock before it is brought to the front.
  if (window->isMiniaturized()) window->deminiaturize();
  window->makeKeyAndOrderFront();
  platform::Application::sharedApplication().activateIgnoringOtherApps(true);
  sessionSwitcher->yieldToUser();
}

// Rebuilds both pickers from a fresh list and selects what the configuration names, not what was
// selected before. The configuration is only read here. An empty list is no proof that a source
// has gone, so switchInEffect then stays.
void AppDelegate::refreshSourcePickers() {
  sources = InputSources::enabledSources();
  // The switch shown went to a source that has left the enabled ones since:
  // the system has put another in its place. Checked against a fresh list
  // only (a hidden window's list is not kept up to date).
  if (switchInEffect && !sources.empty() &&
      std::none_of(sources.begin(), sources.end(),
                   [&](const auto& source) { return platform::textEquals(source.id, switchInEffect->sourceID); }))
    switchInEffect.reset();
  // The pairs hold references to the members, so no picker or ID is copied.
  const std::pair<const std::shared_ptr<platform::PopUpButton>&, const std::string&> pickers[] = {
      {simplePicker, config.simplifiedID},
      {traditionalPicker, config.traditionalID},
  };
  for (const auto& [picker, configuredID] : pickers) {
    picker->removeAllItems();
    // Through the menu: addItemWithTitle: would drop an earlier item with the
    // same title, and two sources may share a name.
    for (const auto& source : sources) {
      auto sourceItem = platform::MenuItem::initWithTitle(source.name, "", "");
      // sourcesChanged stores this ID and ignores the title, which keeps two sources with the same
      // name apart.
      sourceItem->setRepresentedObject(source.id);
      picker->menu()->addItem(sourceItem);
    }
    // The items were added in the order of the sources, so an index in one is an index in the
    // other. -1 means that no source matched.
    long index = -1;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // The same equality as switching and the status line: a source stored
      // in decomposed form is still that source.
      if (platform::textEquals(sources[i].id, configuredID)) {
        index = static_cast<long>(i);
        break;
      }
    }
    if (index < 0) {
      // A configured source that is not enabled stays visible and selected.
      picker->addItemWithTitle(kNotEnabledPrefix + configuredID);
      // The plain ID, without the prefix: when the user changes the other picker, sourcesChanged
      // writes this one back too, and it must come out unchanged.
      picker->lastItem()->setRepresentedObject(configuredID);
      // The extra item follows the listed ones: with three sources it is at index 3, with none at
      // index 0.
      index = static_cast<long>(sources.size());
    }
    picker->selectItemAtIndex(index);
  }
  refreshRules();
}

// Updates the texts that depend on the chosen sources, without saving anything. sourcesChanged
// calls it after setting the new IDs.
void AppDelegate::refreshRules() {
  // Read before the items are removed, which would lose the selection. On the first call the
  // picker is empty and gives -1, so index 1 is selected; later calls keep the user's 0 or 1.
  const long remembered = modePicker->indexOfSelectedItem();
  modePicker->removeAllItems();
  // selectedMode takes index 0 as simplified and anything else as traditional, so the order
  // matters. The differing prefixes keep both items when the two modes show the same source name,
  // as adding a repeated title would drop the earlier item.
  modePicker->addItemsWithTitles(
      {"默认 · " + sourceDisplayName(Mode::simplified), "备用 · " + sourceDisplayName(Mode::traditional)});
  // A fresh window offers the alternate variant for new rules.
  modePicker->selectItemAtIndex(remembered >= 0 ? remembered : 1);
  table->reloadData();
  // After the reload, since the buttons depend on the row that is selected then.
  updateRuleButtons();
}

// A row beyond the rules counts as no selection: with two rules left, row 2 disables both buttons.
// Call this after any change to the rules or the selection.
void AppDelegate::updateRuleButtons() {
  const bool validSelection = selectedRuleIndex().has_value();
  changeButton->setEnabled(validSelection);
  removeButton->setEnabled(validSelection);
  emptyRulesLabel->setHidden(!config.rules.empty());
}

void AppDelegate::refreshClicked() {
  refreshSourcePickers();
  updateStatus();
}

void AppDelegate::enabledSourcesChanged() {
  // A hidden window lists the sources again when it is shown.
  if (window && window->isVisible()) refreshSourcePickers();
  // Runs for a hidden window too, and before the window exists.
  updateStatus();
}

}  // namespace velquin
