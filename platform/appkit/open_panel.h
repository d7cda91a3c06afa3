// Stand-in for NSOpenPanel run as a sheet, and the UTType it filters by. The
// simulated desktop's user answers the panel whose sheet is up
// (OpenPanel::current()) by choosing files or cancelling.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/object.h"

namespace platform {

class Window;

// UTType, identified by its identifier.
class UTType {
 public:
  explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}
  // UTTypeApplicationBundle.
  static UTType applicationBundle() { return UTType("com.apple.application-bundle"); }
  const std::string& identifier() const { return identifier_; }
  bool operator==(const UTType&) const = default;

 private:
  std::string identifier_;
};

using ModalResponse = long;
inline constexpr ModalResponse NSModalResponseCancel = 0;
inline constexpr ModalResponse NSModalResponseOK = 1;

class OpenPanel : public Object {
 public:
  // NSOpenPanel openPanel (plain construction works the same).
  static std::shared_ptr<OpenPanel> openPanel() { return std::make_shared<OpenPanel>(); }

  std::string className() const override { return "NSOpenPanel"; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::vector<UTType>& allowedContentTypes() const { return allowedContentTypes_; }
  void setAllowedContentTypes(std::vector<UTType> types) { allowedContentTypes_ = std::move(types); }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool flag) { allowsMultipleSelection_ = flag; }
  const std::optional<std::filesystem::path>& directoryURL() const { return directoryURL_; }
  void setDirectoryURL(std::filesystem::path path) { directoryURL_ = std::move(path); }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  void setCanChooseDirectories(bool flag) { canChooseDirectories_ = flag; }
  bool canChooseFiles() const { return canChooseFiles_; }
  void setCanChooseFiles(bool flag) { canChooseFiles_ = flag; }

  // beginSheetModalForWindow:completionHandler: the panel comes up as a sheet
  // on `window` and becomes current until it is answered. A panel already up
  // on another sheet is cancelled first (one sheet at a time).
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window,
                                std::function<void(ModalResponse)> completion);
  // The chosen files, once answered with OK.
  const std::vector<std::filesystem::path>& URLs() const { return urls_; }
  // The window the sheet is on while it is up.
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }
  bool isSheetUp() const { return sheetUp_; }

  // --- the user, for tests and tools ---
  // The panel whose sheet is up, if any.
  static std::shared_ptr<OpenPanel> current();
  // Chooses `paths` and confirms: sets URLs, ends the sheet and runs the
  // completion with NSModalResponseOK. A single-selection panel keeps the
  // first path only. False when this panel's sheet is not up.
  bool answer(std::vector<std::filesystem::path> paths);
  // Cancels: ends the sheet and runs the completion with NSModalResponseCancel.
  bool cancel();

  static void resetForTesting();

 private:
  bool end(ModalResponse response);

  std::string title_;
  std::vector<UTType> allowedContentTypes_;
  bool allowsMultipleSelection_ = false;
  std::optional<std::filesystem::path> directoryURL_;
  bool canChooseDirectories_ = false;
  bool canChooseFiles_ = true;
  std::vector<std::filesystem::path> urls_;
  std::weak_ptr<Window> sheetParent_;
  std::function<void(ModalResponse)> completion_;
  bool sheetUp_ = false;
};
using OpenPanelPtr = std::shared_ptr<OpenPanel>;

}  // namespace platform
