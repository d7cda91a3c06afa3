// The rules table's data source and delegate, the source pickers' action, and
// adding, changing and deleting rules. Every edit is saved at once.
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "switching/app_delegate.h"

namespace velquin {

namespace {

// The rule's name for an added application: its display name, else its
// bundle name, else the file name without ".app".
std::string applicationName(const platform::Bundle& bundle, const std::filesystem::path& url) {
  if (auto name = bundle.stringForInfoDictionaryKey("CFBundleDisplayName")) return *name;
  if (auto name = bundle.stringForInfoDictionaryKey("CFBundleName")) return *name;
  // A chosen bundle is a folder, whose URL may end in a separator.
  // A file name is bytes; shown and stored as text, what is not text becomes U+FFFD.
  const std::filesystem::path file = url.has_filename() ? url : url.parent_path();
  return platform::withInvalidUtf8Replaced(file.stem().string());
}

}  // namespace

std::optional<std::size_t> AppDelegate::selectedRuleIndex() const {
  const long row = table->selectedRow();
  if (row < 0 || row >= static_cast<long>(config.rules.size())) return std::nullopt;
  return static_cast<std::size_t>(row);
}

void AppDelegate::rulesEdited() {
  configurationChanged();
  table->reloadData();
  updateRuleButtons();
}

Mode AppDelegate::selectedMode() const {
  return modePicker->indexOfSelectedItem() == 0 ? Mode::simplified : Mode::traditional;
}

long AppDelegate::numberOfRowsInTableView(platform::TableView&) { return static_cast<long>(config.rules.size()); }

std::shared_ptr<platform::View> AppDelegate::tableViewViewForTableColumnRow(platform::TableView&,
                                                                           const platform::TableColumn* column,
                                                                           long row) {
  const Rule& rule = config.rules.at(static_cast<std::size_t>(row));
  std::string text;
  std::string toolTip;
  if (column && column->identifier() == "name") {
    text = rule.name;
    toolTip = rule.bundleID;
  } else {
    text = sourceDisplayName(rule.mode);
    toolTip = text;
  }
  auto label = platform::TextField::labelWithString(text);
  label->setLineBreakMode(platform::NSLineBreakByTruncatingTail);
  label->setToolTip(toolTip);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto cell = std::make_shared<platform::TableCellView>();
  cell->addSubview(label);
  cell->setTextField(label);
  platform::LayoutConstraint::activateConstraints({
      label->leadingAnchor().constraintEqualToAnchor(cell->leadingAnchor()),
      label->trailingAnchor().constraintEqualToAnchor(cell->trailingAnchor()),
      label->centerYAnchor().constraintEqualToAnchor(cell->centerYAnchor()),
  });
  return cell;
}

void AppDelegate::tableViewSelectionDidChange() {
  updateRuleButtons();
  if (auto index = selectedRuleIndex()) {
    modePicker->selectItemAtIndex(config.rules[*index].mode == Mode::traditional ? 1 : 0);
  }
}

void AppDelegate::sourcesChanged() {
  auto simple = simplePicker->selectedItem();
  if (!simple || !simple->representedObject()) return;
  auto traditional = traditionalPicker->selectedItem();
  if (!traditional || !traditional->representedObject()) return;
  config.simplifiedID = *simple->representedObject();
  config.traditionalID = *traditional->representedObject();
  refreshRules();
  configurationChanged();
}

void AppDelegate::addApp() {
  auto panel = platform::OpenPanel::openPanel();
  panel->setTitle("选择需要设置输入法的应用");
  panel->setAllowedContentTypes({platform::UTType::applicationBundle()});
  panel->setAllowsMultipleSelection(true);
  panel->setDirectoryURL("/Applications");
  panel->setCanChooseDirectories(false);
  // The completion holds the panel and only a weak reference to the controller.
  auto weak = weakSelf();
  panel->beginSheetModalForWindow(window, [weak, panel](platform::ModalResponse response) {
    if (auto self = weak.lock()) self->addChosenApplications(response, panel);
  });
}

void AppDelegate::addChosenApplications(platform::ModalResponse response,
                                        const std::shared_ptr<platform::OpenPanel>& panel) {
  if (response != platform::NSModalResponseOK) return;
  // What the platform can say about a chosen item it cannot add is shown;
  // the others are skipped as they are.
  std::string dropped;
  for (const auto& url : panel->URLs()) {
    if (auto why = platform::Bundle::whyNotAddable(url)) {
      dropped += (dropped.empty() ? "" : "；") + *why;
      continue;
    }
    auto bundle = platform::Bundle::initWithURL(url);
    if (!bundle) continue;
    auto bundleID = bundle->bundleIdentifier();
    if (!bundleID) continue;
    config.upsertRule(Rule{*bundleID, applicationName(*bundle, url), selectedMode()});
  }
  rulesEdited();
  if (!dropped.empty() && lastError.empty()) {
    lastError = "未添加：" + dropped;
    updateStatus();
  }
}

void AppDelegate::changeRule() {
  auto index = selectedRuleIndex();
  if (!index) return;
  config.setModeAt(*index, selectedMode());
  configurationChanged();
  // Only that rule's mode cell shows something new.
  const long modeColumn = table->columnWithIdentifier("mode");
  table->reloadDataForRowIndexesColumnIndexes({static_cast<long>(*index)}, {modeColumn});
  updateRuleButtons();
}

void AppDelegate::removeRule() {
  auto index = selectedRuleIndex();
  if (!index) return;
  config.deleteRuleAt(*index);
  rulesEdited();
}

}  // namespace velquin
