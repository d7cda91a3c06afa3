/*
 * Follows KWin's windows over the session bus and asks KWin to bring one forward, both through
 * small scripts that KWin runs. The constructor registers the callback object, learns who owns
 * KWin's name and loads the front script, whose calls then fill the window map, the activation
 * order and the front window. Queries read only that shared state, so they never wait on the bus.
 * Loading the front script blocks, while an activation request runs as a chain of asynchronous
 * calls. When KWin's owner changes, the state is emptied and the front script is loaded again.
 */
#include "platform/session/kwin/kwin_script_windows.h"

#include <gio/gdesktopappinfo.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/session/kwin/kwin_scripts.h"

namespace platform::session {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
// KWin answers a script call within milliseconds; a KWin that does not must
// not hold the run loop for the bus's default 25 s.
constexpr uint64_t kCallTimeoutUsec = 1'000'000;

// The installed entry `name.desktop` (KWin gives a Wayland window's app_id as
// its desktop file name, installed or not).
bool isInstalledEntry(const std::string& name) {
  // An empty name would otherwise be looked up as ".desktop".
  if (name.empty()) return false;
  const std::string id = name.ends_with(".desktop") ? name : name + ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (!info) return false;
  g_object_unref(info);
  return true;
}

// `status` must be the negative errno that sd-bus returns; it is used only when the error carries
// neither a message nor a name.
std::string errorText(const sd_bus_error& error, int status) {
  if (error.message) return error.message;
  if (error.name) return error.name;
  return std::strerror(-status);
}

}  // namespace

// `id` is this program's own number for the window, while `internalId` is KWin's and the key in
// `windows_`.
struct KWinScriptWindows::Window {
  WindowId id = 0;
  std::string internalId, desktopFile, resourceClass;
  std::optional<int> pid;
};

// The sd-bus callbacks, static because sd-bus takes plain function pointers; `data` is the
// KWinScriptWindows registered with them. Each runs inside sd_bus_process, on the thread that
// serves the bus.
struct KWinCallbacks {
  // Only KWin itself may say which window is in front.
  static bool fromKWin(KWinScriptWindows& self, sd_bus_message* m) {
    // The sender is the caller's unique bus name, so it must be compared with the owner
    // GetNameOwner gave and not with "org.kde.KWin". With no known owner every call is refused.
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !self.kwinOwner_.empty() && self.kwinOwner_ == sender;
  }
  static int refuse(sd_bus_message* m) {
    return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_ACCESS_DENIED,
                                      "Only KWin may report the front window.");
  }

  // Window and Activated: what KWin says of a window, and whether it is now
  // the active one.
  static int described(sd_bus_message* m, void* data, bool front) {
    auto& self = *static_cast<KWinScriptWindows*>(data);
    if (!fromKWin(self, m)) return refuse(m);
    const char *internalId = nullptr, *desktopFile = nullptr, *resourceClass = nullptr, *pid = nullptr;
    // The strings belong to the message, so the window record takes copies of them.
    int read = sd_bus_message_read(m, "ssss", &internalId, &desktopFile, &resourceClass, &pid);
    if (read < 0) return read;
    // This creates the record when KWin has not described the window before, so Activated works
    // without an earlier Window call.
    auto* window = self.windowFor(internalId);
    window->desktopFile = desktopFile;
    window->resourceClass = resourceClass;
    char* end = nullptr;
    const long number = std::strtol(pid, &end, 10);
    // The pid arrives as text and must be a positive number to its last character: "4242" gives
    // 4242, while "", "12x" and "0" give none.
    window->pid = end != pid && *end == '\0' && number > 0 ? std::optional<int>(static_cast<int>(number)) : std::nullopt;
    bool changed = false;
    if (front) {
      // Erasing before appending keeps each id in the list once: with 1, 2, 3, activating 1 gives
      // 2, 3, 1.
      std::erase(self.frontOrder_, window->id);
      self.frontOrder_.push_back(window->id);
      // Compared before `front_` is overwritten, so a repeated report of the same window does not
      // call the handler.
      changed = self.front_ != window->id;
      self.front_ = window->id;
    }
    // The reply goes out before the handler runs, so KWin's answer does not depend on how long the
    // handler takes.
    int replied = sd_bus_reply_method_return(m, "");
    if (changed && self.frontChanged_) self.frontChanged_();
    return replied;
  }
  static int window(sd_bus_message* m, void* data, sd_bus_error*) { return described(m, data, false); }
  static int activated(sd_bus_message* m, void* data, sd_bus_error*) { return described(m, data, true); }

  static int removed(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<KWinScriptWindows*>(data);
    if (!fromKWin(self, m)) return refuse(m);
    const char* internalId = nullptr;
    int read = sd_bus_message_read(m, "s", &internalId);
    if (read < 0) return read;
    // An id never described, or already removed, is answered like any other.
    auto found = self.windows_.find(internalId);
    if (found != self.windows_.end()) {
      std::erase(self.frontOrder_, found->second->id);
      // KWin activates the next window itself; until it says which, none is.
      if (self.front_ == found->second->id) self.front_.reset();
      // Comes last, since the lines above still read the id from this record.
      self.windows_.erase(found);
    }
    return sd_bus_reply_method_return(m, "");
  }

  // KWin left the bus or came back: a new KWin has none of our scripts.
  static int ownerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<KWinScriptWindows*>(data);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || std::strcmp(name, kKWin) != 0) return 0;
    // The new owner is an empty string when the name was given up, which takes the branch that
    // only reports the problem.
    self.kwinOwner_ = after ? after : "";
    // With the flags cleared, the destructor does not ask a KWin to unload scripts it never
    // loaded.
    self.frontLoaded_ = self.activationLoaded_ = self.activationInFlight_ = false;
    self.queuedActivation_.reset();
    // KWin's internal ids mean nothing to its successor. `nextId_` keeps counting, so a WindowId
    // held from before matches no new window.
    self.windows_.clear();
    self.frontOrder_.clear();
    self.front_.reset();
    if (self.kwinOwner_.empty())
      self.problem_ = "KWin 已离开会话总线，无法告知前台窗口。在此之前 Velquin 不切换输入法。";
    else
      self.start();
    return 0;
  }

  // The steps of one activation request (KWinScriptWindows::startActivation).
  static int activationUnloaded(sd_bus_message*, void* data, sd_bus_error*) {
    auto& self = *static_cast<KWinScriptWindows*>(data);
    // The unload's result is not looked at, because on the first request there is normally no
    // script to unload.
    self.activationLoaded_ = false;
    // A call that could not be sent gets no reply, so the request must end here; otherwise
    // `activationInFlight_` would stay set and later requests would only queue.
    if (sd_bus_call_method_async(self.bus_, nullptr, kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                 activationLoadedReply, data, "ss", self.activationFile_.c_str(),
                                 kwin::kActivationScriptName) < 0)
      self.activationEnded();
    return 0;
  }
  static int activationLoadedReply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<KWinScriptWindows*>(data);
    int32_t id = -1;
    // An error reply, which includes a timeout, an unreadable answer and a negative script number
    // all end the request.
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "i", &id) < 0 || id < 0) {
      self.activationEnded();
      return 0;
    }
    self.activationLoaded_ = true;
    const std::string path = "/" + std::to_string(id);
    if (sd_bus_call_method_async(self.bus_, nullptr, kKWin, path.c_str(), "org.kde.kwin.Script", "run",
                                 activationRan, data, "") < 0)
      self.activationEnded();
    return 0;
  }
  static int activationRan(sd_bus_message*, void* data, sd_bus_error*) {
    // Success and failure of `run` end the request alike. The script stays loaded until the next
    // request or the destructor unloads it.
    static_cast<KWinScriptWindows*>(data)->activationEnded();
    return 0;
  }

  // The signatures must agree with the formats the callbacks read. The table is static because
  // sd-bus keeps using it while the object is registered.
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Window", "ssss", "", window, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Activated", "ssss", "", activated, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Removed", "s", "", removed, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
};

KWinScriptWindows::KWinScriptWindows(bool serve) {
  int opened = sd_bus_open_user(&bus_);
  if (opened < 0) {
    // A null `bus_` is what process(), activate() and the destructor test for.
    bus_ = nullptr;
    problem_ = std::string("无法连接会话总线（") + std::strerror(-opened) +
               "），无法向 KWin 询问前台窗口。在此之前 Velquin 不切换输入法。";
    return;
  }
  // Set before the first call, so that the owner query below is bounded too.
  sd_bus_set_method_call_timeout(bus_, kCallTimeoutUsec);
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus_, &unique) >= 0 && unique) uniqueName_ = unique;
  // The object must exist before the front script is loaded, since the script may call it as soon
  // as it runs.
  sd_bus_add_object_vtable(bus_, &object_, kwin::kCallbackPath, kwin::kCallbackInterface, KWinCallbacks::vtable, this);
  // Watching starts before the owner is asked for, so a KWin that appears in between is not
  // missed.
  sd_bus_add_match(bus_, nullptr,
                   "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                   "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.KWin'",
                   KWinCallbacks::ownerChanged, this);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int asked = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetNameOwner", &error, &reply, "s", kKWin);
  const char* owner = nullptr;
  // The query fails when nobody owns the name, and `kwinOwner_` then stays empty.
  if (asked >= 0 && sd_bus_message_read(reply, "s", &owner) >= 0 && owner) kwinOwner_ = owner;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);

  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    // Errors here need no report of their own: a directory that cannot be used shows up when a
    // script file is written.
    std::error_code ignored;
    const auto dir = std::filesystem::path(runtime) / "velquin";
    std::filesystem::create_directories(dir, ignored);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
    frontFile_ = (dir / (std::string(kwin::kFrontScriptName) + ".js")).string();
    activationFile_ = (dir / (std::string(kwin::kActivationScriptName) + ".js")).string();
  }
  if (kwinOwner_.empty())
    problem_ = "会话总线上没有 KWin（org.kde.KWin），无法告知前台窗口。在此之前 Velquin 不切换输入法。";
  else
    start();

  if (serve) {
    notifier_ = new QSocketNotifier(sd_bus_get_fd(bus_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { process(); });
    // The calls above may have queued messages already, and loadAndRun's own serveSoon did nothing
    // because the notifier did not exist yet.
    serveSoon();
  }
}

// The notifier goes first, which also cancels pending serveSoon timers, so nothing serves the bus
// during teardown. The unloads need the bus still open.
KWinScriptWindows::~KWinScriptWindows() {
  delete notifier_;
  if (bus_) {
    if (frontLoaded_) unload(kwin::kFrontScriptName);
    // A load still on its way is handled by KWin before this unload.
    if (activationLoaded_ || activationInFlight_) unload(kwin::kActivationScriptName);
    sd_bus_slot_unref(object_);
    sd_bus_flush_close_unref(bus_);
  }
  std::error_code ignored;
  if (!frontFile_.empty()) std::filesystem::remove(frontFile_, ignored);
  if (!activationFile_.empty()) std::filesystem::remove(activationFile_, ignored);
}

// Run by the constructor and again for each new KWin. `problem_` is cleared only once the script
// runs, so available() stays false until then.
void KWinScriptWindows::start() {
  if (frontFile_.empty()) {
    problem_ = "XDG_RUNTIME_DIR 未设置，无法为 KWin 写下脚本。在此之前 Velquin 不切换输入法。";
    return;
  }
  if (loadAndRun(kwin::kFrontScriptName, kwin::frontScript(uniqueName_), frontFile_)) {
    frontLoaded_ = true;
    problem_.reset();
  }
}

// Blocks for the answer. False is also the normal result when no script of that name was loaded.
bool KWinScriptWindows::unload(const std::string& pluginName) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int called = sd_bus_call_method(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript", &error,
                                  &reply, "s", pluginName.c_str());
  int unloaded = 0;
  if (called >= 0) sd_bus_message_read(reply, "b", &unloaded);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return called >= 0 && unloaded;
}

bool KWinScriptWindows::loadAndRun(const std::string& pluginName, const std::string& text, std::string& file) {
  {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    // Output is buffered, so a full disk may show only at the flush. The enclosing block closes
    // the file before KWin is told to read it.
    if (!out.flush()) {
      problem_ = "无法写下 KWin 脚本 " + file + "。在此之前 Velquin 不切换输入法。";
      return false;
    }
  }
  // KWin refuses a second script under a name already loaded: one left by an
  // earlier run (or request) goes first.
  unload(pluginName);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int called = sd_bus_call_method(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript", &error, &reply,
                                  "ss", file.c_str(), pluginName.c_str());
  // Stays -1 if the reply cannot be read, which then counts as a refused load.
  int32_t id = -1;
  if (called >= 0) sd_bus_message_read(reply, "i", &id);
  sd_bus_message_unref(reply);
  if (called < 0 || id < 0) {
    problem_ = "KWin 未能载入脚本（" + (called < 0 ? errorText(error, called) : std::string("loadScript 返回 -1")) +
               "），无法告知前台窗口。在此之前 Velquin 不切换输入法。";
    sd_bus_error_free(&error);
    return false;
  }
  // Each loaded script is an object named by its number.
  const std::string path = "/" + std::to_string(id);
  called = sd_bus_call_method(bus_, kKWin, path.c_str(), "org.kde.kwin.Script", "run", &error, nullptr, "");
  if (called < 0) {
    problem_ = "KWin 未能运行脚本（" + errorText(error, called) + "），无法告知前台窗口。在此之前 Velquin 不切换输入法。";
    sd_bus_error_free(&error);
    // A script that was loaded but could not run is taken out again.
    unload(pluginName);
    return false;
  }
  sd_bus_error_free(&error);
  serveSoon();
  return true;
}

void KWinScriptWindows::process() {
  if (!bus_) return;
  // Drains the queue completely, because the notifier fires for data on the socket and not for
  // messages sd-bus has already read.
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

bool KWinScriptWindows::waitForFront(std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so messages about other things do not extend the wait. Even a zero
  // timeout handles what is already there.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  process();
  while (bus_ && !front_) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count())) < 0) break;
    process();
  }
  return front_.has_value();
}

// A blocking call reads what arrived meanwhile into sd-bus's queue, where the
// socket notifier does not see it.
void KWinScriptWindows::serveSoon() {
  // The notifier is the timer's context, so the call is dropped if the notifier is deleted first.
  // Without one, the caller runs process() itself.
  if (notifier_) QTimer::singleShot(0, notifier_, [this] { process(); });
}

KWinScriptWindows::Window* KWinScriptWindows::windowFor(const std::string& internalId) {
  auto& slot = windows_[internalId];
  if (!slot) {
    slot = std::make_unique<Window>();
    slot->id = nextId_++;
    slot->internalId = internalId;
    // A window not yet activated counts as the least recent: windows first described as 1, 2, 3
    // are listed as 3, 2, 1.
    frontOrder_.insert(frontOrder_.begin(), slot->id);
  }
  return slot.get();
}

// Searches linearly because the map is keyed by KWin's id. An unknown or removed window gives
// nullptr, which callers turn into an empty answer.
const KWinScriptWindows::Window* KWinScriptWindows::find(WindowId window) const {
  for (const auto& [internalId, w] : windows_)
    if (w->id == window) return w.get();
  return nullptr;
}

std::string KWinScriptWindows::desktopFileOf(WindowId window) const {
  auto* w = find(window);
  return w ? w->desktopFile : std::string();
}

std::string KWinScriptWindows::resourceClassOf(WindowId window) const {
  auto* w = find(window);
  return w ? w->resourceClass : std::string();
}

std::string KWinScriptWindows::name() const { return "KDE Plasma（KWin 脚本，" + kwinOwner_ + "）"; }

std::optional<int> KWinScriptWindows::processOf(WindowId window) const {
  auto* w = find(window);
  return w ? w->pid : std::nullopt;
}

ResolvedApplication KWinScriptWindows::applicationOf(WindowId window) const {
  auto* w = find(window);
  if (!w) return {};
  WindowIdentity identity;
  // The desktop file KWin names is the entry when it is installed; else the
  // window is matched as an X11 window of that class would be.
  if (isInstalledEntry(w->desktopFile)) identity.kdeDesktopFile = w->desktopFile;
  // With no desktop file the class serves for both: class "xterm" alone gives instance "xterm" and
  // class "xterm".
  identity.wmInstance = w->desktopFile.empty() ? w->resourceClass : w->desktopFile;
  identity.wmClass = w->resourceClass;
  return resolveApplication(identity);
}

std::vector<std::string> KWinScriptWindows::programNamesOf(WindowId window) const {
  // A Wayland client's resource class and desktop file are both its app_id.
  auto* w = find(window);
  std::vector<std::string> names;
  if (!w) return names;
  // Equal names are listed once, with the resource class first and empty ones left out.
  for (const auto* name : {&w->resourceClass, &w->desktopFile})
    if (!name->empty() && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  return names;
}

// True means the request was sent or queued, not that the window is in front; only KWin's
// Activated call changes `front_`.
bool KWinScriptWindows::activate(WindowId window) {
  auto* w = find(window);
  if (!w || !bus_ || kwinOwner_.empty() || activationFile_.empty()) return false;
  // One request at a time, since each replaces the script of the one before;
  // of those asked meanwhile only the latest still matters.
  if (activationInFlight_) {
    // Overwrites an earlier waiting request: with A under way, asking for B and then C starts only
    // C.
    queuedActivation_ = w->internalId;
    return true;
  }
  return startActivation(w->internalId);
}

// The activation script is loaded for one request, replacing the one before:
// unload, load, run, each answered on the run loop, so a KWin that does not
// answer holds nothing (each call ends at the bus's time limit).
bool KWinScriptWindows::startActivation(const std::string& internalId) {
  {
    // Written before the unload is sent, since the unload's reply leads straight to KWin loading
    // this file.
    std::ofstream out(activationFile_, std::ios::trunc);
    out << kwin::activationScript(internalId);
    if (!out.flush()) return false;
  }
  int sent = sd_bus_call_method_async(bus_, nullptr, kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                      KWinCallbacks::activationUnloaded, this, "s", kwin::kActivationScriptName);
  if (sent < 0) return false;
  activationInFlight_ = true;
  return true;
}

void KWinScriptWindows::activationEnded() {
  // Cleared before the queued request starts, because startActivation sets it again.
  activationInFlight_ = false;
  if (!queuedActivation_) return;
  const std::string next = *queuedActivation_;
  queuedActivation_.reset();
  // The window may have been removed while its request waited; the request is then dropped.
  if (windows_.count(next)) startActivation(next);
}

}  // namespace platform::session
