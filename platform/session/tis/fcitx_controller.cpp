#include "platform/session/tis/fcitx_controller.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>

namespace platform::session::fcitx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.fcitx.Fcitx5";
constexpr const char* kPath = "/controller";
constexpr const char* kInterface = "org.fcitx.Fcitx.Controller1";
// The bus's own limit for a call that is still pending after the wait gave up
// on it; its late answer (or this timeout) tells whether fcitx5 is back.
constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;
// How long one step waits for fcitx5: inside the run loop a few frames'
// worth, so the windows answer and the timers fire on time; without a run
// loop (the one-shot modes) as long as a person waits for a command.
constexpr auto kLoopWait = std::chrono::milliseconds(45);
constexpr auto kCommandWait = std::chrono::milliseconds(1000);
// A focus read this recent is the current state for the calls of one step.
constexpr auto kFocusReuse = std::chrono::milliseconds(25);

Failure failureFrom(const sd_bus_error* error) {
  const std::string name = error && error->name ? error->name : "";
  const std::string message = error && error->message ? error->message : "";
  Failure::Kind kind = Failure::Kind::Refused;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
    kind = Failure::Kind::NotRunning;
  else if (name == SD_BUS_ERROR_NO_REPLY || name == "org.freedesktop.DBus.Error.Timeout" ||
           name == "org.freedesktop.DBus.Error.TimedOut")
    kind = Failure::Kind::NoAnswer;
  else if (name == "org.freedesktop.DBus.Error.Disconnected")
    kind = Failure::Kind::BusGone;
  return Failure{kind, name, message};
}

Failure disconnected(int negativeErrno) {
  return Failure{Failure::Kind::BusGone, "org.freedesktop.DBus.Error.Disconnected",
                 std::strerror(-negativeErrno)};
}

Failure noAnswer() {
  return Failure{Failure::Kind::NoAnswer, SD_BUS_ERROR_NO_REPLY, "Method call timed out"};
}

std::string ownProgramName() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.filename().string();
}

// DebugInfo lists each input context on a line of its own:
//   IC [uuid] program:NAME frontend:NAME cap:HEX focus:0|1
std::optional<Focus> focusedContext(const std::string& debugInfo, const std::string& ownProgram) {
  std::size_t start = 0;
  while (start < debugInfo.size()) {
    std::size_t end = debugInfo.find('\n', start);
    if (end == std::string::npos) end = debugInfo.size();
    const std::string line = debugInfo.substr(start, end - start);
    start = end + 1;
    const auto program = line.find(" program:");
    const auto frontend = line.find(" frontend:");
    const auto cap = line.find(" cap:");
    const auto focus = line.rfind(" focus:");
    if (line.find("IC [") == std::string::npos || program == std::string::npos || frontend == std::string::npos ||
        focus == std::string::npos || frontend < program || line.compare(focus, 8, " focus:1") != 0)
      continue;
    Focus found;
    found.program = line.substr(program + 9, frontend - program - 9);
    const auto frontendEnd = cap != std::string::npos && cap > frontend ? cap : focus;
    found.frontend = line.substr(frontend + 10, frontendEnd - frontend - 10);
    // The sync window's own context is this program's, never the front one's.
    if (!ownProgram.empty() && found.program == ownProgram) continue;
    return found;
  }
  return std::nullopt;
}

// The names fcitx5 may give a process's input contexts: its command name,
// its executable's and argv[0]'s file names (XIM, Qt), and the program name
// a GTK client takes from `--name` or its application id.
std::vector<std::string> programNamesOf(int pid) {
  std::vector<std::string> names;
  const std::string proc = "/proc/" + std::to_string(pid);
  auto add = [&](std::string name) {
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
  };
  std::error_code error;
  add(std::filesystem::read_symlink(proc + "/exe", error).filename().string());
  if (FILE* comm = std::fopen((proc + "/comm").c_str(), "r")) {
    char buffer[64] = {};
    if (std::fgets(buffer, sizeof buffer, comm)) add(buffer);
    std::fclose(comm);
  }
  if (FILE* cmdline = std::fopen((proc + "/cmdline").c_str(), "r")) {
    std::vector<std::string> arguments;
    std::string argument;
    for (int c; (c = std::fgetc(cmdline)) != EOF;) {
      if (c == '\0') arguments.push_back(std::exchange(argument, {}));
      else argument.push_back(static_cast<char>(c));
    }
    std::fclose(cmdline);
    if (!arguments.empty()) add(std::filesystem::path(arguments.front()).filename().string());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i].starts_with("--name=")) add(arguments[i].substr(7));
      else if (arguments[i] == "--name" && i + 1 < arguments.size()) add(arguments[i + 1]);
    }
  }
  return names;
}

}  // namespace

struct Controller::Impl {
  Controller& owner;
  sd_bus* bus = nullptr;
  std::optional<Failure> busFailure;
  bool attached = false;
  std::function<void()> unwatch;
  const std::string ownProgram = ownProgramName();

  // The model. Each read carries the model's generation: an answer to an
  // older generation (fcitx5 restarted meanwhile) is dropped.
  std::uint64_t generation = 0;
  std::optional<std::vector<InputMethod>> catalogue;
  std::unordered_map<std::string, std::string> names;
  std::optional<std::vector<std::string>> group;
  std::optional<Failure> catalogueFailure, groupFailure;
  bool catalogueReading = false, groupReading = false;
  bool groupStale = false;  // read again once the current read ends
  Clock::time_point groupReadAt{};
  bool catalogueMissTried = false;
  bool hadOwner = false;
  bool ownerKnown = false;
  bool announceWhenRead = false;  // fcitx5 came: tell the observers once the model is read
  // A listing gave up on reads still under way (fcitx5 slow to answer): their
  // late answers are told to the observers, whose listing was short.
  bool listingIncomplete = false;

  // fcitx5 left a call unanswered: later calls fail at once until it answers.
  bool stalled = false;
  bool probing = false;
  // The last wait was the first fcitx5 left unanswered: it may only be busy
  // (loading an add-on or an engine), not stopped.
  bool stallBegan = false;

  // A selection whose answer came after its wait: a refusal in it is the
  // answer of the next focus read.
  struct SelectOutcome {
    bool answered = false;
    std::optional<Failure> failure;
  };
  std::shared_ptr<SelectOutcome> lateSelection;
  // fcitx5 may be busy for a while after a selection (the first use of an
  // engine loads it): a read it leaves unanswered then is waited for by the
  // caller's own schedule, not taken for a stall.
  Clock::time_point lastSelectionAt{};
  std::shared_ptr<int> lateRead;  // replies still missing

  std::optional<Answer<Focus>> lastFocus;
  Clock::time_point lastFocusAt;
  // A selection held back because no context of the front program had the
  // focus: fcitx5 would have applied it to the context that had the focus
  // last, another program's. The next focus read carries it out in the front
  // program's context once that has the focus, or drops it.
  std::optional<std::string> heldSelection;

  // Sends one call and waits for it (bounded); its answer's string, "" for a
  // call that answers none (SetCurrentIM).
  Answer<std::string> readText(const char* member, const std::function<int(sd_bus_message*)>& append = nullptr,
                               bool stallsWhenLate = true) {
    struct Read {
      bool answered = false;
      std::optional<std::string> text;
      std::optional<Failure> failure;
    };
    auto read = std::make_shared<Read>();
    if (auto failed = send(member, append, [read](sd_bus_message* reply, const std::optional<Failure>& failure) {
          read->answered = true;
          const char* value = nullptr;
          if (failure) read->failure = failure;
          else if (!reply || sd_bus_message_is_empty(reply)) read->text = "";
          else if (sd_bus_message_read(reply, "s", &value) >= 0) read->text = value ? value : "";
          else read->failure = Failure{Failure::Kind::Refused, "", "bad reply"};
        }))
      return {std::nullopt, failed};
    if (!waitFor([&] { return read->answered; }, stallsWhenLate)) return {std::nullopt, noAnswer()};
    if (read->failure) return {std::nullopt, read->failure};
    return {read->text.value_or(""), std::nullopt};
  }

  explicit Impl(Controller& controller) : owner(controller) {
    const int opened = sd_bus_open_user(&bus);
    if (opened < 0) {
      bus = nullptr;
      busFailure = disconnected(opened);
      return;
    }
    // The watches go first, so no change between them and the first reads
    // goes unseen.
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                           "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.fcitx.Fcitx5'",
                           &Impl::ownerChanged, nullptr, this);
    sd_bus_add_match_async(bus, nullptr,
                           "type='signal',sender='org.fcitx.Fcitx5',path='/controller',"
                           "interface='org.fcitx.Fcitx.Controller1',member='InputMethodGroupsChanged'",
                           &Impl::groupsChanged, nullptr, this);
  }

  ~Impl() {
    if (unwatch) unwatch();
    if (bus) sd_bus_flush_close_unref(bus);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::chrono::milliseconds waitBound() const {
    if (!attached) return kCommandWait;
    const bool firstReads = !group && !catalogue && !stalled;
    return firstReads && owner.firstReadsAsACommand() ? kCommandWait : kLoopWait;
  }

  // --- calls -------------------------------------------------------------

  using Handler = std::function<void(sd_bus_message* reply, const std::optional<Failure>& failure)>;

  struct Pending {
    Impl* impl;
    Handler handler;
  };

  static int replied(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(userdata));
    std::optional<Failure> failure;
    if (sd_bus_message_is_method_error(reply, nullptr)) failure = failureFrom(sd_bus_message_get_error(reply));
    // Any answer but a timeout shows fcitx5 (or the bus) is serving again.
    if (!failure || failure->kind != Failure::Kind::NoAnswer) pending->impl->stalled = false;
    pending->handler(reply, failure);
    return 1;
  }

  // Sends a call to fcitx5's controller; `append` adds its arguments.
  std::optional<Failure> send(const char* member, const std::function<int(sd_bus_message*)>& append,
                              Handler handler, const char* interface = kInterface) {
    if (!bus) return busFailure;
    sd_bus_message* message = nullptr;
    int result = sd_bus_message_new_method_call(bus, &message, kService, kPath, interface, member);
    if (result >= 0) result = sd_bus_message_set_auto_start(message, 0);
    if (result >= 0 && append) result = append(message);
    auto* pending = new Pending{this, std::move(handler)};
    if (result >= 0) result = sd_bus_call_async(bus, nullptr, message, &Impl::replied, pending, kCallTimeoutUsec);
    sd_bus_message_unref(message);
    if (result < 0) {
      delete pending;
      return lose(result);
    }
    owner.callsSent_ += 1;
    if (owner.callSent_) owner.callSent_();
    return std::nullopt;
  }

  Failure lose(int negativeErrno) {
    if (!busFailure) {
      busFailure = disconnected(negativeErrno);
      if (unwatch) {
        unwatch();
        unwatch = nullptr;
      }
      if (owner.busLost_) owner.busLost_(*busFailure);
    }
    return *busFailure;
  }

  // Serves the bus until `done` holds or the wait bound passes. False when it
  // passed: fcitx5 counts as stalled from then on.
  bool waitFor(const std::function<bool()>& done, bool stallsWhenLate = true) {
    const auto deadline = Clock::now() + waitBound();
    while (!done()) {
      if (!bus || busFailure) return done();
      const int processed = sd_bus_process(bus, nullptr);
      if (processed < 0) {
        lose(processed);
        return done();
      }
      if (processed > 0) continue;
      const auto now = Clock::now();
      if (now >= deadline) {
        if (stallsWhenLate) {
          stallBegan = !stalled;
          stalled = true;
          probe();
        }
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
      const int waited = sd_bus_wait(bus, static_cast<std::uint64_t>(left));
      if (waited < 0 && waited != -EINTR) {
        lose(waited);
        return done();
      }
    }
    return true;
  }

  // Handles whatever has arrived, without waiting.
  void drain() {
    if (!bus || busFailure) return;
    for (;;) {
      const int processed = sd_bus_process(bus, nullptr);
      if (processed < 0) {
        lose(processed);
        return;
      }
      if (processed == 0) break;
    }
    sd_bus_flush(bus);
  }

  // While stalled inside the run loop, a ping stays out: its answer ends the
  // stall; a ping that times out is sent again.
  void probe() {
    if (!attached || probing) return;
    probing = true;
    send("Ping", nullptr,
         [this](sd_bus_message*, const std::optional<Failure>& failure) {
           probing = false;
           if (failure && failure->kind == Failure::Kind::NoAnswer && stalled) probe();
         },
         "org.freedesktop.DBus.Peer");
  }

  // --- the model -----------------------------------------------------------

  void readCatalogue() {
    if (catalogueReading) return;
    catalogueReading = true;
    const auto readGeneration = generation;
    auto failed = send("AvailableInputMethods", nullptr,
                       [this, readGeneration](sd_bus_message* reply, const std::optional<Failure>& failure) {
                         if (readGeneration != generation) return;
                         catalogueReading = false;
                         struct Announce {
                           Impl* impl;
                           ~Announce() { impl->announceIfRead(); }
                         } announce{this};
                         if (failure) {
                           catalogueFailure = failure;
                           return;
                         }
                         auto methods = parseCatalogue(reply);
                         if (!methods) {
                           catalogueFailure = Failure{Failure::Kind::Refused, "", "AvailableInputMethods: bad reply"};
                           return;
                         }
                         catalogueFailure.reset();
                         names.clear();
                         for (const auto& method : *methods) names.emplace(method.uniqueName, method.name);
                         catalogue = std::move(methods);
                       });
    if (failed) {
      catalogueReading = false;
      catalogueFailure = failed;
    }
  }

  static std::optional<std::vector<InputMethod>> parseCatalogue(sd_bus_message* reply) {
    // a(ssssssb): unique name, name, native name, icon, label, language, configurable
    std::vector<InputMethod> methods;
    if (sd_bus_message_enter_container(reply, 'a', "(ssssssb)") < 0) return std::nullopt;
    for (;;) {
      const int entered = sd_bus_message_enter_container(reply, 'r', "ssssssb");
      if (entered < 0) return std::nullopt;
      if (entered == 0) break;
      const char *uniqueName, *name, *nativeName, *icon, *label, *language;
      int configurable;
      if (sd_bus_message_read(reply, "ssssssb", &uniqueName, &name, &nativeName, &icon, &label, &language,
                              &configurable) < 0 ||
          sd_bus_message_exit_container(reply) < 0)
        return std::nullopt;
      methods.push_back(InputMethod{uniqueName, name});
    }
    sd_bus_message_exit_container(reply);
    return methods;
  }

  void readGroup() {
    if (groupReading) {
      groupStale = true;
      return;
    }
    groupReading = true;
    groupStale = false;
    groupReadAt = Clock::now();
    const auto readGeneration = generation;
    auto finish = [this, readGeneration](std::optional<std::vector<std::string>> methods,
                                         std::optional<Failure> failure) {
      if (readGeneration != generation) return;
      groupReading = false;
      if (failure) {
        groupFailure = failure;
      } else {
        groupFailure.reset();
        // The first read after a start or a reset is told by the owner change.
        if (group && *group != *methods) modelChanged();
        group = std::move(methods);
      }
      if (groupStale && attached) readGroup();
      announceIfRead();
    };
    auto failed = send("CurrentInputMethodGroup", nullptr,
                       [this, finish](sd_bus_message* reply, const std::optional<Failure>& failure) {
                         if (failure) return finish(std::nullopt, failure);
                         const char* name = nullptr;
                         if (sd_bus_message_read(reply, "s", &name) < 0)
                           return finish(std::nullopt, Failure{Failure::Kind::Refused, "", "bad reply"});
                         const std::string groupName = name;
                         auto more = send(
                             "InputMethodGroupInfo",
                             [groupName](sd_bus_message* message) {
                               return sd_bus_message_append(message, "s", groupName.c_str());
                             },
                             [finish](sd_bus_message* info, const std::optional<Failure>& infoFailure) {
                               if (infoFailure) return finish(std::nullopt, infoFailure);
                               auto methods = parseGroup(info);
                               if (!methods)
                                 return finish(std::nullopt, Failure{Failure::Kind::Refused, "", "bad reply"});
                               finish(std::move(methods), std::nullopt);
                             });
                         if (more) finish(std::nullopt, more);
                       });
    if (failed) finish(std::nullopt, failed);
  }

  static std::optional<std::vector<std::string>> parseGroup(sd_bus_message* reply) {
    // s a(ss): the group's default layout, then (input method, layout) pairs
    const char* layout = nullptr;
    if (sd_bus_message_read(reply, "s", &layout) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(reply, 'a', "(ss)") < 0) return std::nullopt;
    std::vector<std::string> methods;
    const char *method, *methodLayout;
    for (;;) {
      const int read = sd_bus_message_read(reply, "(ss)", &method, &methodLayout);
      if (read < 0) return std::nullopt;
      if (read == 0) break;
      methods.emplace_back(method);
    }
    sd_bus_message_exit_container(reply);
    return methods;
  }

  // Forgets everything fcitx5 said: it restarted, went away or came.
  void resetModel() {
    generation += 1;
    catalogue.reset();
    names.clear();
    group.reset();
    catalogueFailure.reset();
    groupFailure.reset();
    catalogueReading = groupReading = groupStale = false;
    catalogueMissTried = false;
    announceWhenRead = listingIncomplete = false;
    lastFocus.reset();
    stalled = false;
  }

  void announceIfRead() {
    if (!announceWhenRead && !listingIncomplete) return;
    if (groupReading || catalogueReading || !group) return;
    announceWhenRead = listingIncomplete = false;
    modelChanged();
  }

  void modelChanged() {
    owner.modelChanged_ = true;
    if (owner.wakeForModelChange_) owner.wakeForModelChange_();
  }

  void readModel() {
    readGroup();
    readCatalogue();
  }

  static int ownerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Impl*>(userdata);
    const char *name, *oldOwner, *newOwner;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    const bool appeared = *newOwner != '\0';
    self->resetModel();
    if (appeared && self->attached) self->readModel();
    const bool cameBack = appeared && !self->hadOwner;
    // Gone: told at once. Come: told once its first reads are in, so an
    // observer that lists the sources finds them without a wait.
    if (!appeared && (self->hadOwner || !self->ownerKnown)) self->modelChanged();
    if (appeared && self->attached) self->announceWhenRead = true;
    self->hadOwner = appeared;
    self->ownerKnown = true;
    if (cameBack && self->owner.ownerAppeared_) self->owner.ownerAppeared_();
    return 0;
  }

  static int groupsChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Impl*>(userdata);
    self->catalogueMissTried = false;
    self->readGroup();
    self->readCatalogue();
    return 0;
  }

  void readOwner() {
    if (!bus) return;
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner") < 0)
      return;
    sd_bus_message_append(message, "s", kService);
    auto* pending = new Pending{this, [this](sd_bus_message* reply, const std::optional<Failure>& failure) {
                                  // A NameOwnerChanged that came first is newer.
                                  if (failure || ownerKnown) return;
                                  int has = 0;
                                  sd_bus_message_read(reply, "b", &has);
                                  hadOwner = has != 0;
                                  ownerKnown = true;
                                  if (!hadOwner) modelChanged();
                                }};
    if (sd_bus_call_async(bus, nullptr, message, &Impl::replied, pending, kCallTimeoutUsec) < 0) delete pending;
    sd_bus_message_unref(message);
  }
};

Controller& Controller::shared() {
  static Controller* controller = new Controller();  // never destroyed: the bus outlives main()'s locals
  return *controller;
}

Controller::Controller() : impl_(new Impl(*this)) {}

Controller::~Controller() { delete impl_; }

void Controller::attachToEventLoop(const Watch& watch) {
  if (impl_->attached) return;
  impl_->attached = true;
  if (!impl_->bus || impl_->busFailure) {
    // No session bus to begin with is the same news as losing it.
    if (impl_->busFailure && busLost_) busLost_(*impl_->busFailure);
    return;
  }
  impl_->readOwner();
  impl_->readModel();
  sd_bus_flush(impl_->bus);
  impl_->unwatch = watch(sd_bus_get_fd(impl_->bus));
}

std::optional<std::chrono::microseconds> Controller::nextDue() const {
  std::uint64_t due = 0;
  if (!impl_->bus || impl_->busFailure || sd_bus_get_timeout(impl_->bus, &due) < 0 || due == UINT64_MAX)
    return std::nullopt;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
                                static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  return std::chrono::microseconds(due > nowUsec ? due - nowUsec : 0);
}

void Controller::process() {
  impl_->drain();
  if (!std::exchange(modelChanged_, false)) return;
  const auto observers = modelObservers_;
  for (const auto& observer : observers) observer();
}

bool Controller::knownAbsent() const {
  if (impl_->ownerKnown) return !impl_->hadOwner;
  // Before the bus answered about the owner, a read it refused for want of
  // one says the same.
  const auto& failure = impl_->groupFailure;
  return failure && failure->kind == Failure::Kind::NotRunning;
}

void Controller::readGroupAgain() {
  auto& impl = *impl_;
  // Not before the first read, nor while fcitx5 leaves calls unanswered.
  if (!impl.attached || impl.stalled || !impl.group) return;
  impl.readGroup();
  if (impl.bus) sd_bus_flush(impl.bus);
}

Answer<std::vector<std::pair<std::string, std::optional<std::string>>>> Controller::enabledMethods() {
  auto& impl = *impl_;
  // The model answers while fcitx5 does not; only a wait for it fails.
  if (impl.stalled && !impl.group) {
    lastFailure_ = noAnswer();
    return {std::nullopt, lastFailure_};
  }
  const bool hadGroup = impl.group.has_value();
  if (!impl.group) {
    impl.groupFailure.reset();
    impl.readGroup();
  }
  if (!impl.catalogue && !impl.catalogueReading && !namesUnread_) {
    impl.catalogueFailure.reset();
    impl.readCatalogue();
  }
  impl.waitFor([&] {
    return (impl.group || impl.groupFailure) && (impl.catalogue || impl.catalogueFailure || !impl.catalogueReading);
  });
  if (!impl.group) {
    if (impl.groupReading) impl.listingIncomplete = true;
    lastFailure_ = impl.busFailure ? impl.busFailure : impl.groupFailure ? impl.groupFailure : noAnswer();
    return {std::nullopt, lastFailure_};
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> methods;
  bool missed = false;
  for (const auto& id : *impl.group) {
    auto found = impl.names.find(id);
    if (found == impl.names.end()) {
      missed = true;
      methods.emplace_back(id, std::nullopt);
    } else {
      methods.emplace_back(id, found->second);
    }
  }
  if (missed && impl.catalogueReading) impl.listingIncomplete = true;
  // The group is read again for the next listing, the catalogue when it
  // lacks one of the group's methods (fcitx5 gained one since).
  if (impl.attached) {
    if (hadGroup && !impl.groupReading && Clock::now() - impl.groupReadAt > std::chrono::seconds(1)) impl.readGroup();
    if (missed && impl.catalogue && !impl.catalogueMissTried) {
      impl.catalogueMissTried = true;
      impl.readCatalogue();
    }
  }
  lastFailure_.reset();
  return {std::move(methods), std::nullopt};
}

Answer<std::vector<InputMethod>> Controller::availableMethods() {
  auto& impl = *impl_;
  if (impl.stalled && !impl.catalogue) {
    lastFailure_ = noAnswer();
    return {std::nullopt, lastFailure_};
  }
  if (!impl.catalogue) {
    impl.catalogueFailure.reset();
    impl.readCatalogue();
    impl.waitFor([&] { return impl.catalogue || impl.catalogueFailure; });
  }
  if (!impl.catalogue) {
    lastFailure_ = impl.busFailure ? impl.busFailure : impl.catalogueFailure ? impl.catalogueFailure : noAnswer();
    return {std::nullopt, lastFailure_};
  }
  lastFailure_.reset();
  return {impl.catalogue, std::nullopt};
}

std::optional<std::string> Controller::nameOf(const std::string& uniqueName) {
  auto found = impl_->names.find(uniqueName);
  if (found != impl_->names.end()) return found->second;
  if (!impl_->catalogue && !impl_->stalled) availableMethods();
  found = impl_->names.find(uniqueName);
  if (found != impl_->names.end()) return found->second;
  return std::nullopt;
}

bool Controller::selectionPending() {
  auto& impl = *impl_;
  auto waiting = [&] {
    return (impl.lateSelection && !impl.lateSelection->answered) || (impl.lateRead && *impl.lateRead > 0);
  };
  if (waiting()) impl.drain();
  if (impl.lateRead && *impl.lateRead <= 0) impl.lateRead.reset();
  const bool pending = waiting() && !impl.busFailure;
  // What a caller that stops waiting reports.
  if (pending) lastFailure_ = noAnswer();
  return pending;
}

Answer<Focus> Controller::focus() {
  auto& impl = *impl_;
  if (impl.lastFocus && Clock::now() - impl.lastFocusAt < kFocusReuse) {
    lastFailure_ = impl.lastFocus->failure;
    return *impl.lastFocus;
  }
  auto finish = [&](Answer<Focus> answer) {
    lastFailure_ = answer.failure;
    impl.lastFocus = answer;
    impl.lastFocusAt = Clock::now();
    return answer;
  };
  if (impl.stalled) return finish({std::nullopt, noAnswer()});
  if (impl.lateSelection && impl.lateSelection->answered) {
    auto late = std::exchange(impl.lateSelection, nullptr);
    if (late->failure) return finish({std::nullopt, late->failure});
  }

  struct Reads {
    std::optional<std::string> debugInfo, method;
    std::optional<Failure> failure;
    int answered = 0;
    std::shared_ptr<int> missing = std::make_shared<int>(2);
  };
  auto reads = std::make_shared<Reads>();
  auto text = [reads](std::optional<std::string> Reads::*field) {
    return [reads, field](sd_bus_message* reply, const std::optional<Failure>& failure) {
      reads->answered += 1;
      *reads->missing -= 1;
      const char* value = nullptr;
      if (failure) {
        if (!reads->failure) reads->failure = failure;
      } else if (sd_bus_message_read(reply, "s", &value) >= 0) {
        (*reads).*field = value;
      } else if (!reads->failure) {
        reads->failure = Failure{Failure::Kind::Refused, "", "bad reply"};
      }
    };
  };
  if (auto failed = impl.send("DebugInfo", nullptr, text(&Reads::debugInfo))) return finish({std::nullopt, failed});
  if (auto failed = impl.send("CurrentInputMethod", nullptr, text(&Reads::method)))
    return finish({std::nullopt, failed});
  const bool afterSelection = Clock::now() - impl.lastSelectionAt < std::chrono::seconds(2);
  if (!impl.waitFor([&] { return reads->answered == 2; }, /*stallsWhenLate=*/!afterSelection)) {
    if (afterSelection) impl.lateRead = reads->missing;
    return finish({std::nullopt, noAnswer()});
  }
  if (reads->failure) return finish({std::nullopt, reads->failure});
  auto held = std::exchange(impl.heldSelection, std::nullopt);
  auto focused = focusedContext(*reads->debugInfo, impl.ownProgram);
  if (!focused) return finish({std::nullopt, Failure{Failure::Kind::NoInputContext, "", ""}});
  focused->method = *reads->method;
  focused->front = isFront(*focused);
  if (held && focused->front && focused->method != *held) {
    // The front program's context has the focus now (the refresh's focus
    // change brought it): the selection held back goes to it.
    impl.lastSelectionAt = Clock::now();
    auto selected = impl.readText("SetCurrentIM", [&](sd_bus_message* message) {
      return sd_bus_message_append(message, "s", held->c_str());
    }, /*stallsWhenLate=*/false);
    if (selected.failure) return finish({std::nullopt, selected.failure});
    auto method = impl.readText("CurrentInputMethod", nullptr, /*stallsWhenLate=*/false);
    if (method.failure) return finish({std::nullopt, method.failure});
    focused->method = *method.value;
  }
  return finish({std::move(focused), std::nullopt});
}

bool Controller::isFront(const Focus& focused) const {
  if (!frontProgram_) return true;
  auto front = frontProgram_();
  if (!front) return true;
  // A context fcitx5 could name no program for is taken as the front one's.
  if (focused.program.empty()) return true;
  const auto& windowNames = front->windowNames;
  if (std::find(windowNames.begin(), windowNames.end(), focused.program) != windowNames.end()) return true;
  const auto names = programNamesOf(front->pid);
  return std::find(names.begin(), names.end(), focused.program) != names.end();
}

std::optional<Failure> Controller::select(const std::string& uniqueName) {
  auto& impl = *impl_;
  // Without a focused context fcitx5 applies the method to the context that
  // had the focus last, another program's: DebugInfo is read first, and the
  // selection goes out only when the front program's context has the focus.
  //
  // fcitx5 that has only just left a read unanswered may be busy for a
  // moment: inside the run loop the selection goes out all the same, without
  // a wait, and stays pending for the refresh to wait for on its queue (it
  // ends the refresh as not answered if fcitx5 stays silent). After that,
  // calls fail at once until fcitx5 answers again.
  const bool busy = impl.stalled && impl.attached && std::exchange(impl.stallBegan, false);
  if (impl.stalled && !busy) {
    lastFailure_ = noAnswer();
    return lastFailure_;
  }
  impl.heldSelection.reset();
  if (!impl.stalled) {
    // Only a context of the front program gets the selection. The look is
    // one small call; a failed or late one leaves the answer to SetCurrentIM.
    // A look fcitx5 is slow to answer is no stall: SetCurrentIM's own wait
    // judges that, as it did without the look.
    auto info = impl.readText("DebugInfo", nullptr, /*stallsWhenLate=*/false);
    if (info.value) {
      auto focused = focusedContext(*info.value, impl.ownProgram);
      if (!focused || !isFront(*focused)) {
        impl.lastFocus.reset();
        if (!impl.attached) {
          // A command has no focus change to wait for.
          lastFailure_ = Failure{Failure::Kind::NoInputContext, "", ""};
          return lastFailure_;
        }
        // A refresh follows, and its focus change may give the front
        // program's context the focus (one made late, or whose focus-in
        // another context's overtook): the verification's read selects then,
        // or reports that the front window has no context.
        impl.heldSelection = uniqueName;
        // fcitx5 is as busy as after a selection: the read is waited for.
        impl.lastSelectionAt = Clock::now();
        lastFailure_.reset();
        return std::nullopt;
      }
    }
  }
  impl.lastFocus.reset();  // the method changes now
  impl.lateSelection.reset();
  impl.lateRead.reset();
  impl.lastSelectionAt = Clock::now();
  auto outcome = std::make_shared<Impl::SelectOutcome>();
  if (auto failed = impl.send(
          "SetCurrentIM", [&](sd_bus_message* message) { return sd_bus_message_append(message, "s", uniqueName.c_str()); },
          [outcome](sd_bus_message*, const std::optional<Failure>& failure) {
            outcome->answered = true;
            outcome->failure = failure;
          })) {
    lastFailure_ = failed;
    return failed;
  }
  // fcitx5 busy for longer than the wait is no failure yet: the selection is
  // on its way, and the verification's read tells whether it held (or what
  // fcitx5 answered meanwhile, below).
  const bool answered = busy ? (impl.drain(), outcome->answered)
                             : impl.waitFor([&] { return outcome->answered; }, /*stallsWhenLate=*/false);
  if (!answered) {
    impl.lateSelection = outcome;
    lastFailure_.reset();
    return std::nullopt;
  }
  lastFailure_ = outcome->failure;
  return outcome->failure;
}

}  // namespace platform::session::fcitx
