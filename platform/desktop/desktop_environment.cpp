// Which desktop is in use, where it comes from, and keeping its system-wide
// part in the state file.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/desktop/desktop.h"
#include "platform/desktop/system_state.h"
#include "platform/foundation/file_manager.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The one owning slot for the desktop in use. It is returned by reference so that install can
// replace what it holds, and it is empty until the first install.
std::shared_ptr<Desktop>& installed() {
  static std::shared_ptr<Desktop> desktop;
  return desktop;
}

// An empty path stands for "no such directory"; callers test for it before touching any file.
fs::path inXdg(XdgDirectory which, const char* name) {
  auto base = xdgDirectory(which);
  return base ? *base / "velquin" / name : fs::path();
}

// Code 2 means the file could not be read, code 1 that its content was refused.
Result<DesktopDescription> readDescription(const fs::path& path) {
  auto unusable = [&](long code, const std::string& what) {
    return failure("VelquinDesktop", code, "The desktop description " + path.string() + " " + what + ".");
  };
  // Far above any real description; a file that never ends stops here.
  constexpr std::size_t kMaxBytes = 16 << 20;
  auto bytes = readRegularFile(path, kMaxBytes);
  if (!bytes) {
    if (bytes.error() == EINVAL) return unusable(2, "is not a regular file");
    // Spells out kMaxBytes, 16 << 20 or 16,777,216 bytes; change both together.
    if (bytes.error() == EFBIG) return unusable(2, "is larger than 16 MiB");
    return unusable(2, std::string("cannot be read: ") + std::strerror(bytes.error()));
  }
  // No error but no content either: the embedded default is used instead of failing.
  if (!*bytes) return DesktopDescription::embeddedDefault();
  const std::string& text = **bytes;
  auto description = DesktopDescription::fromJSON(text);
  if (!description) return unusable(1, "is malformed: " + description.error().localizedDescription);
  return description;
}

}  // namespace

fs::path Desktop::stateFilePath() { return inXdg(XdgDirectory::State, "system.json"); }
fs::path Desktop::descriptionFilePath() { return inXdg(XdgDirectory::Config, "desktop.json"); }

// self_ is set before the move, which leaves the parameter empty. Replacing the slot gives up its
// ownership of the previous desktop, so a reference obtained earlier must not be kept across an
// install.
Desktop& Desktop::install(std::shared_ptr<Desktop> desktop) {
  desktop->self_ = desktop;
  installed() = std::move(desktop);
  return *installed();
}

Desktop& Desktop::shared() {
  // A load error is dropped here and the embedded default takes over, still persistent. Call
  // loadFromEnvironment first to see the error.
  if (!installed() && !loadFromEnvironment())
    install(std::shared_ptr<Desktop>(new Desktop(DesktopDescription::embeddedDefault(), true)));
  return *installed();
}

Result<void> Desktop::loadFromEnvironment() {
  const fs::path path = descriptionFilePath();
  auto description = path.empty() ? Result<DesktopDescription>(DesktopDescription::embeddedDefault())
                                  : readDescription(path);
  // Returns before install, so a desktop already in use stays.
  if (!description) return std::unexpected(description.error());
  // The constructor is private, which rules out std::make_shared.
  install(std::shared_ptr<Desktop>(new Desktop(*description, true)));
  return {};
}

Desktop& Desktop::installForTesting(const DesktopDescription& description) {
  return install(std::shared_ptr<Desktop>(new Desktop(description, false)));
}

void Desktop::restoreState() {
  const fs::path path = stateFilePath();
  if (path.empty()) {
    persistent_ = false;  // no place for it: this run's changes stay in this run
    return;
  }
  auto state = system_state::read(path);
  if (state) {
    // An empty inner optional means there was no state to take, and the description's sources
    // stay.
    if (*state) adoptSources(std::move((*state)->sources), (*state)->currentIndex);
    return;
  }
  // After a successful move persistent_ stays true, so the next save writes a new file at the old
  // path.
  auto aside = system_state::moveAside(path);
  if (aside) {
    std::cerr << "velquin: the simulated system state " << path.string() << " cannot be used (" << state.error()
              << "); kept it as " << aside->string() << " and started from the desktop description.\n";
  } else {
    // Saving would overwrite what could not be kept, so this run saves nothing.
    persistent_ = false;
    std::cerr << "velquin: the simulated system state " << path.string() << " cannot be used (" << state.error()
              << ") nor moved aside (" << aside.error().localizedDescription
              << "); this run starts from the desktop description and saves no system state.\n";
  }
}

bool Desktop::saveState() const {
  // Having nothing to write counts as success; false would make applySelection undo the selection.
  if (!persistent_) return true;
  // Writes the full source list and the current source each time, not just the change.
  auto saved = system_state::write(stateFilePath(), sources_, current_);
  if (!saved)
    std::cerr << "velquin: the simulated system state could not be saved: " << saved.error().localizedDescription
              << "\n";
  return saved.has_value();
}

}  // namespace platform
