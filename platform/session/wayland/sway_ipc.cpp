/*
 * Fetches sway's window tree over its Unix socket and picks a process id out of it. swayViews
 * makes one connection per call: request sends a message without a payload and reads the framed
 * reply, and collect flattens the JSON tree into a list of views. swayProcessOf works on that list
 * alone, without contact to sway. Failures on the way end in an empty optional, while a tree
 * without matching views gives an empty list.
 */
#include "platform/session/wayland/sway_ipc.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

namespace platform::session {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
// sway answers in about a millisecond; a stalled sway must not stall the
// program's main thread for long.
constexpr int kTimeoutMs = 250;

// A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE that would end the program.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Succeeds only with exactly `size` bytes; a peer that closes early (0) and a timeout (-1) both
// give false.
bool receiveAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> request(const std::string& path, uint32_t type) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed `address` supplies: where
  // sun_path holds 108 bytes, 107 characters still fit.
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // 250 ms become 250000 microseconds. tv_usec must stay below a million, so a limit of a second
  // or more would have to use tv_sec too.
  timeval timeout{0, kTimeoutMs * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::optional<std::string> reply;
  // 14 bytes: the 6 of the magic, then payload length and message type, 4 bytes each in the
  // machine's own byte order. The same buffer takes the reply's header.
  char header[sizeof kMagic + 8];
  std::memcpy(header, kMagic, sizeof kMagic);
  const uint32_t length = 0;
  std::memcpy(header + sizeof kMagic, &length, 4);
  std::memcpy(header + sizeof kMagic + 4, &type, 4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      sendAll(fd, header, sizeof header) && receiveAll(fd, header, sizeof header) &&
      std::memcmp(header, kMagic, sizeof kMagic) == 0) {
    uint32_t size = 0;
    std::memcpy(&size, header + sizeof kMagic, 4);
    std::string payload(size, '\0');
    if (receiveAll(fd, payload.data(), size)) reply = std::move(payload);
  }
  ::close(fd);
  return reply;
}

void collect(const nlohmann::json& node, std::vector<SwayView>& views) {
  if (node.contains("app_id") && node["app_id"].is_string() && node.value("pid", 0) > 0)
    views.push_back(SwayView{node.value("pid", 0), node["app_id"].get<std::string>(),
                             node.value("name", std::string()), node.value("focused", false)});
  for (const char* children : {"nodes", "floating_nodes"})
    if (node.contains(children) && node[children].is_array())
      for (const auto& child : node[children]) collect(child, views);
}

}  // namespace

std::optional<std::vector<SwayView>> swayViews(const std::string& socketPath) {
  std::string path = socketPath;
  if (path.empty())
    if (const char* sock = std::getenv("SWAYSOCK")) path = sock;
  auto reply = request(path, kGetTree);
  if (!reply) return std::nullopt;
  // The `false` makes a parse error come back as a discarded value instead of an exception.
  auto tree = nlohmann::json::parse(*reply, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  std::vector<SwayView> views;
  collect(tree, views);
  return views;
}

std::optional<int> swayProcessOf(const std::vector<SwayView>& views, const std::string& appId,
                                 const std::string& title, bool front) {
  // Sets, because several windows of one process count as one answer. Two terminals titled "a"
  // with pids 10 and 20 leave `named` undecided; if the one with pid 20 has the focus and `front`
  // is set, the result is 20. Without that, nothing is returned rather than a guess.
  std::set<int> named, focused;
  for (const auto& view : views) {
    if (view.appId != appId) continue;
    if (view.title == title) named.insert(view.pid);
    if (front && view.focused) focused.insert(view.pid);
  }
  if (named.size() == 1) return *named.begin();
  if (focused.size() == 1) return *focused.begin();
  return std::nullopt;
}

}  // namespace platform::session
