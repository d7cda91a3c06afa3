// The network denial as a seccomp filter. A filter sees only the system call's
// arguments, not the memory they point to, so it cannot tell an IPv4 address
// from a local-socket path inside connect(). It therefore denies every way of
// naming a peer: connect(), sendto() with an address, sendmsg() and sendmmsg()
// (whose address lies inside the message), and io_uring, whose queued
// operations would bypass the filter. Local-socket connections are denied with
// them; the program makes none (SQLite, ICU and the C library's name service
// fall back to files). Creating sockets stays allowed, so a connection attempt
// fails at connect() with EPERM, as under the App Sandbox.
//
// Serving is denied too, as the App Sandbox does without the server
// entitlement: bind(), listen(), accept() and accept4(). They take only a
// descriptor (and bind an address behind a pointer), so the filter cannot
// tell a network socket from a local one here either; a client of local
// sockets (a display server, a session bus) never needs them.
#include "platform/sandbox/sandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sandbox/seccomp_filter.h"

namespace platform {

using sandbox::sandboxError;

Result<void> installNetworkSandbox() {
  auto created = sandbox::newAllowingFilter();
  if (!created) return std::unexpected(created.error());
  sandbox::Filter filter = std::move(*created);

  const auto deny = SCMP_ACT_ERRNO(EPERM);
  struct Rule {
    const char* name;
    int syscall;
    bool onlyWithAddress;  // sendto: a peer address is its fifth argument
  };
  const Rule rules[] = {
      {"connect", SCMP_SYS(connect), false},
      {"sendto", SCMP_SYS(sendto), true},
      {"sendmsg", SCMP_SYS(sendmsg), false},
      {"sendmmsg", SCMP_SYS(sendmmsg), false},
      {"io_uring_setup", SCMP_SYS(io_uring_setup), false},
      {"bind", SCMP_SYS(bind), false},
      {"listen", SCMP_SYS(listen), false},
      {"accept", SCMP_SYS(accept), false},
      {"accept4", SCMP_SYS(accept4), false},
  };
  for (const Rule& rule : rules) {
    const int rc = rule.onlyWithAddress
                       ? seccomp_rule_add(filter.get(), deny, rule.syscall, 1, SCMP_A4(SCMP_CMP_NE, 0))
                       : seccomp_rule_add(filter.get(), deny, rule.syscall, 0);
    if (rc != 0) return std::unexpected(sandboxError(rc, std::string("denying ") + rule.name));
  }
  if (int rc = seccomp_load(filter.get()); rc != 0) return std::unexpected(sandboxError(rc, "loading the filter"));
  return {};
}

}  // namespace platform
