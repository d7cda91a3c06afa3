/*
 * Blocking D-Bus calls to fcitx5's controller, with the replies turned into standard C++ types.
 * The queries and the selection go through call(), which folds error replies and timeouts into
 * nullopt; text() builds on it for single-string answers. Nothing is cached, so the current group
 * may change between the two calls that read it.
 */
#include "platform/session/tis/fcitx_controller.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace platform::session::fcitx {

namespace {

// Applies to each call, so currentGroupInputMethods, which makes two, can hold its caller for
// about two seconds.
constexpr int kTimeoutMs = 1000;
constexpr const char* kService = "org.fcitx.Fcitx5";

// QDBus::Block waits without running the event loop: timers and notifiers of the calling thread
// stand still until the reply or the timeout.
std::optional<QList<QVariant>> call(const char* method, const QList<QVariant>& arguments = {}) {
  auto message = QDBusMessage::createMethodCall(kService, "/controller", "org.fcitx.Fcitx.Controller1",
                                                method);
  message.setArguments(arguments);
  QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  return reply.arguments();
}

// An empty string from fcitx5 stays a value; nullopt means an error or a reply without arguments.
std::optional<std::string> text(const char* method, const QList<QVariant>& arguments = {}) {
  auto reply = call(method, arguments);
  if (!reply || reply->isEmpty()) return std::nullopt;
  return reply->first().toString().toStdString();
}

}  // namespace

std::optional<std::vector<InputMethod>> availableInputMethods() {
  auto reply = call("AvailableInputMethods");
  if (!reply || reply->isEmpty()) return std::nullopt;
  // a(ssssssb): unique name, name, native name, icon, label, language, configurable
  const QDBusArgument argument = reply->first().value<QDBusArgument>();
  std::vector<InputMethod> methods;
  argument.beginArray();
  while (!argument.atEnd()) {
    QString uniqueName, name, nativeName, icon, label, language;
    bool configurable = false;
    argument.beginStructure();
    // Extraction is sequential, so all seven fields are read in signature order although only the
    // first two are kept.
    argument >> uniqueName >> name >> nativeName >> icon >> label >> language >> configurable;
    argument.endStructure();
    methods.push_back(InputMethod{uniqueName.toStdString(), name.toStdString()});
  }
  argument.endArray();
  return methods;
}

std::optional<std::vector<std::string>> currentGroupInputMethods() {
  auto group = text("CurrentInputMethodGroup");
  if (!group) return std::nullopt;
  auto reply = call("InputMethodGroupInfo", {QString::fromStdString(*group)});
  if (!reply || reply->size() < 2) return std::nullopt;
  // s a(ss): the group's default layout, then (input method, layout) pairs
  const QDBusArgument argument = reply->at(1).value<QDBusArgument>();
  std::vector<std::string> methods;
  argument.beginArray();
  while (!argument.atEnd()) {
    QString method, layout;
    argument.beginStructure();
    argument >> method >> layout;
    argument.endStructure();
    methods.push_back(method.toStdString());
  }
  argument.endArray();
  return methods;
}

std::optional<std::string> currentInputMethod() { return text("CurrentInputMethod"); }

bool setCurrentInputMethod(const std::string& uniqueName) {
  // A reply without arguments still counts as success; only an error or timeout gives false.
  return call("SetCurrentIM", {QString::fromStdString(uniqueName)}).has_value();
}

bool isOnTheBus() {
  auto bus = QDBusConnection::sessionBus();
  // The connection is tested first because interface() is null on an unconnected bus.
  return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

}  // namespace platform::session::fcitx
