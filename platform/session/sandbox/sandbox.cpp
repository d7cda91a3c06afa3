// The network denial of the real session. The program needs local sockets
// (the X server, the session and system buses), so the filter must tell an
// AF_UNIX connection from a network one, which a seccomp filter cannot do by
// itself: it sees the arguments, not the sockaddr they point to. Only the
// calls that create a network socket or open or accept a connection are
// therefore handed to a supervisor thread of this process (seccomp user
// notification); data on a socket that exists goes ahead at once, so the
// session bus and the X server pay no toll per message.
//
// That is sound because no socket that could reach a peer without one of the
// supervised calls can exist:
// - socket(): AF_UNIX is never supervised. Of the network families only a
//   TCP stream socket may be created (the privacy test's connect must be the
//   call denied); datagram, raw, SCTP, MPTCP, netlink, packet and every other
//   family fail with EPERM, since they can send to an address given with the
//   data (sendmsg's msg_name lies in memory the filter cannot read).
// - A TCP socket reaches a peer only through connect, or through a send
//   with MSG_FASTOPEN (which connects); both are supervised, as are sendto
//   with an address, bind, listen, accept and accept4 (a listening socket
//   accepts nothing without bind and listen).
// - Network sockets inherited from the parent, made before the filter, are
//   closed when it is installed.
// A supervised call on a socket goes ahead only from a thread of this process
// and on a socket of AF_UNIX, by the kernel's own record of it (SO_DOMAIN),
// not by memory the caller could change meanwhile. Calls of any other process
// (a child after fork) are denied outright: their descriptor numbers name
// other sockets than this process's. socket() itself carries only scalars,
// so its rule is the same for every process. io_uring stays denied. A socket
// a local peer hands over (SCM_RIGHTS) carries that peer's reach, not a new
// one: the program sends nothing on sockets it did not open.
#include "platform/sandbox/sandbox.h"

#include <dirent.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sandbox/seccomp_filter.h"

namespace platform {

namespace {

using sandbox::sandboxError;

bool isThreadOfThisProcess(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(tid));
  return access(path, F_OK) == 0;
}

int socketDomain(int fd) {
  int domain = -1;
  socklen_t length = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return -1;
  return domain;
}

// The only network socket that may be created: TCP, which reaches nobody
// without a supervised call.
bool mayCreateSocket(std::uint64_t domain, std::uint64_t type, std::uint64_t protocol) {
  if (domain != AF_INET && domain != AF_INET6) return false;
  constexpr std::uint64_t kTypeMask = 0xf;  // the flags SOCK_NONBLOCK and SOCK_CLOEXEC lie above it
  return (type & kTypeMask) == SOCK_STREAM && (protocol == 0 || protocol == IPPROTO_TCP);
}

bool allowed(const seccomp_data& call, pid_t caller) {
  if (call.nr == SCMP_SYS(socket)) return mayCreateSocket(call.args[0], call.args[1], call.args[2]);
  return isThreadOfThisProcess(caller) && socketDomain(static_cast<int>(call.args[0])) == AF_UNIX;
}

// Answers every notified call, for the rest of the process's life.
[[noreturn]] void supervise(int listener) {
  seccomp_notif* request = nullptr;
  seccomp_notif_resp* response = nullptr;
  if (seccomp_notify_alloc(&request, &response) != 0) std::abort();
  for (;;) {
    std::memset(request, 0, sizeof *request);
    if (seccomp_notify_receive(listener, request) != 0) continue;  // EINTR, or the caller went away
    std::memset(response, 0, sizeof *response);
    response->id = request->id;
    if (allowed(request->data, static_cast<pid_t>(request->pid))) {
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
      response->error = -EPERM;
    }
    if (seccomp_notify_id_valid(listener, request->id) != 0) continue;
    seccomp_notify_respond(listener, response);
  }
}

// The descriptors open now that are sockets of a family other than AF_UNIX.
std::vector<int> inheritedNetworkSockets() {
  std::vector<int> found;
  DIR* descriptors = opendir("/proc/self/fd");
  if (!descriptors) return found;
  const int own = dirfd(descriptors);
  while (const dirent* entry = readdir(descriptors)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    const int domain = socketDomain(static_cast<int>(fd));
    if (domain != -1 && domain != AF_UNIX) found.push_back(static_cast<int>(fd));
  }
  closedir(descriptors);
  return found;
}

}  // namespace

Result<void> installNetworkSandbox() {
  auto created = sandbox::newAllowingFilter();
  if (!created) return std::unexpected(created.error());
  sandbox::Filter filter = std::move(*created);

  struct Rule {
    const char* name;
    int syscall;
    std::vector<scmp_arg_cmp> when;  // every comparison holds; none: always
  };
  const Rule supervised[] = {
      {"socket", SCMP_SYS(socket), {SCMP_A0(SCMP_CMP_NE, AF_UNIX)}},
      {"connect", SCMP_SYS(connect), {}},
      {"bind", SCMP_SYS(bind), {}},
      {"listen", SCMP_SYS(listen), {}},
      {"accept", SCMP_SYS(accept), {}},
      {"accept4", SCMP_SYS(accept4), {}},
      {"sendto with an address", SCMP_SYS(sendto), {SCMP_A4(SCMP_CMP_NE, 0)}},
      {"sendto with MSG_FASTOPEN", SCMP_SYS(sendto), {SCMP_A3(SCMP_CMP_MASKED_EQ, MSG_FASTOPEN, MSG_FASTOPEN)}},
      {"sendmsg with MSG_FASTOPEN", SCMP_SYS(sendmsg), {SCMP_A2(SCMP_CMP_MASKED_EQ, MSG_FASTOPEN, MSG_FASTOPEN)}},
      {"sendmmsg with MSG_FASTOPEN", SCMP_SYS(sendmmsg), {SCMP_A3(SCMP_CMP_MASKED_EQ, MSG_FASTOPEN, MSG_FASTOPEN)}},
  };
  for (const Rule& rule : supervised) {
    const int rc = seccomp_rule_add_array(filter.get(), SCMP_ACT_NOTIFY, rule.syscall,
                                          static_cast<unsigned>(rule.when.size()), rule.when.data());
    if (rc != 0) return std::unexpected(sandboxError(rc, std::string("supervising ") + rule.name));
  }
  if (int rc = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(io_uring_setup), 0); rc != 0)
    return std::unexpected(sandboxError(rc, "denying io_uring_setup"));

  for (int fd : inheritedNetworkSockets()) close(fd);
  if (int rc = seccomp_load(filter.get()); rc != 0) return std::unexpected(sandboxError(rc, "loading the filter"));

  const int listener = seccomp_notify_fd(filter.get());
  if (listener < 0) return std::unexpected(sandboxError(listener, "opening the supervisor's descriptor"));
  std::thread(supervise, listener).detach();
  return {};
}

}  // namespace platform
