// The network denial of the real session. The program needs local sockets
// (the X server, the session and system buses), so the filter must tell an
// AF_UNIX connection from a network one, which a seccomp filter cannot do by
// itself: it sees the arguments, not the sockaddr they point to. The calls
// that name or reach a peer (connect, bind, listen, accept, accept4, sendto
// with an address, sendmsg, sendmmsg) are therefore handed to a supervisor thread of this
// process (seccomp user notification). It looks at the family of the socket
// the call is made on, the kernel's own record of it (SO_DOMAIN), not at
// memory the caller could change meanwhile: a socket of AF_UNIX goes ahead,
// every other family (IPv4, IPv6, netlink, packet, ...) fails with EPERM.
// Calls from any other process (a child after fork) are denied outright,
// since their descriptors are not this process's. io_uring stays denied.
#include "platform/sandbox/sandbox.h"

#include <seccomp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sandbox/seccomp_filter.h"

namespace platform {

namespace {

using sandbox::sandboxError;

bool isThreadOfThisProcess(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(tid));
  return access(path, F_OK) == 0;
}

bool isLocalSocket(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

// Answers every notified call, for the rest of the process's life.
[[noreturn]] void supervise(int listener) {
  seccomp_notif* request = nullptr;
  seccomp_notif_resp* response = nullptr;
  if (seccomp_notify_alloc(&request, &response) != 0) std::abort();
  for (;;) {
    std::memset(request, 0, sizeof *request);
    if (seccomp_notify_receive(listener, request) != 0) continue;  // EINTR, or the caller went away
    const int fd = static_cast<int>(request->data.args[0]);
    const bool allowed = isThreadOfThisProcess(static_cast<pid_t>(request->pid)) && isLocalSocket(fd);
    std::memset(response, 0, sizeof *response);
    response->id = request->id;
    if (allowed) {
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
      response->error = -EPERM;
    }
    if (seccomp_notify_id_valid(listener, request->id) != 0) continue;
    seccomp_notify_respond(listener, response);
  }
}

}  // namespace

Result<void> installNetworkSandbox() {
  auto created = sandbox::newAllowingFilter();
  if (!created) return std::unexpected(created.error());
  sandbox::Filter filter = std::move(*created);

  struct Rule {
    const char* name;
    int syscall;
    bool onlyWithAddress;  // sendto names a peer only with its fifth argument
  };
  const Rule supervised[] = {
      {"connect", SCMP_SYS(connect), false}, {"bind", SCMP_SYS(bind), false},
      {"listen", SCMP_SYS(listen), false},   {"accept", SCMP_SYS(accept), false},
      {"accept4", SCMP_SYS(accept4), false}, {"sendto", SCMP_SYS(sendto), true},
      {"sendmsg", SCMP_SYS(sendmsg), false}, {"sendmmsg", SCMP_SYS(sendmmsg), false},
  };
  for (const Rule& rule : supervised) {
    const int rc = rule.onlyWithAddress
                       ? seccomp_rule_add(filter.get(), SCMP_ACT_NOTIFY, rule.syscall, 1, SCMP_A4(SCMP_CMP_NE, 0))
                       : seccomp_rule_add(filter.get(), SCMP_ACT_NOTIFY, rule.syscall, 0);
    if (rc != 0) return std::unexpected(sandboxError(rc, std::string("supervising ") + rule.name));
  }
  if (int rc = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(io_uring_setup), 0); rc != 0)
    return std::unexpected(sandboxError(rc, "denying io_uring_setup"));
  if (int rc = seccomp_load(filter.get()); rc != 0) return std::unexpected(sandboxError(rc, "loading the filter"));

  const int listener = seccomp_notify_fd(filter.get());
  if (listener < 0) return std::unexpected(sandboxError(listener, "opening the supervisor's descriptor"));
  std::thread(supervise, listener).detach();
  return {};
}

}  // namespace platform
