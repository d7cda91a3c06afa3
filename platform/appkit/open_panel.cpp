#include "platform/appkit/open_panel.h"

#include "platform/appkit/window.h"

namespace platform {
namespace {

// The panel whose sheet is up. Held strongly, as AppKit keeps a running panel
// alive until its completion has run.
std::shared_ptr<OpenPanel>& currentPanel() {
  static std::shared_ptr<OpenPanel> panel;
  return panel;
}

}  // namespace

void OpenPanel::beginSheetModalForWindow(const std::shared_ptr<Window>& window,
                                         std::function<void(ModalResponse)> completion) {
  auto self = std::static_pointer_cast<OpenPanel>(shared_from_this());
  if (auto up = currentPanel(); up && up != self) up->cancel();
  if (sheetUp_) return;  // already up: AppKit ignores a second begin
  urls_.clear();
  sheetParent_ = window;
  completion_ = std::move(completion);
  sheetUp_ = true;
  currentPanel() = self;
}

std::shared_ptr<OpenPanel> OpenPanel::current() { return currentPanel(); }

bool OpenPanel::answer(std::vector<std::filesystem::path> paths) {
  if (!sheetUp_) return false;
  if (!allowsMultipleSelection_ && paths.size() > 1) paths.resize(1);
  urls_ = std::move(paths);
  return end(NSModalResponseOK);
}

bool OpenPanel::cancel() {
  if (!sheetUp_) return false;
  urls_.clear();
  return end(NSModalResponseCancel);
}

bool OpenPanel::end(ModalResponse response) {
  // Keep this panel alive through its completion, which may drop the last
  // other reference to it.
  auto self = std::static_pointer_cast<OpenPanel>(shared_from_this());
  sheetUp_ = false;
  sheetParent_.reset();
  if (currentPanel() == self) currentPanel().reset();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(response);
  return true;
}

void OpenPanel::resetForTesting() {
  if (auto panel = currentPanel()) {
    panel->sheetUp_ = false;
    panel->completion_ = nullptr;
  }
  currentPanel().reset();
}

}  // namespace platform
