// The real session's network sandbox, installed in a forked child (it cannot
// be removed): local sockets connect and send, every network family is
// denied at the call that would create it or name or reach a peer, and a
// child of the sandboxed program, whose descriptors the supervisor cannot
// look at, connects nowhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/sandbox/sandbox.h"

namespace {

// Runs `check` in a forked child, sandboxed when `sandboxed`; its exit status
// is the first failing check's number, 0 when all held.
int inChild(const std::function<int()>& check, bool sandboxed = true) {
  pid_t child = fork();
  if (child == 0) {
    if (sandboxed && !platform::installNetworkSandbox()) _exit(100);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}
int inSandboxedChild(const std::function<int()>& check) { return inChild(check, true); }

bool deniedWithEPERM(long result) { return result == -1 && errno == EPERM; }

// A TCP listener on the loopback address of `family`, made outside the
// sandbox: a connection the sandbox let through would be accepted.
struct LoopbackListener {
  explicit LoopbackListener(int ofFamily) : family(ofFamily) {
    fd = socket(family, SOCK_STREAM, 0);
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (bind(fd, peer(), length) != 0 || listen(fd, 8) != 0 || getsockname(fd, peer(), &length) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~LoopbackListener() {
    if (fd >= 0) close(fd);
  }
  sockaddr* peer() { return reinterpret_cast<sockaddr*>(&address); }

  int family;
  int fd = -1;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
};

struct LocalListener {
  LocalListener() {
    char pattern[] = "/tmp/velquin-sandbox-XXXXXX";
    dir = mkdtemp(pattern);
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir + "/socket").c_str(), sizeof address.sun_path - 1);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, peer(), sizeof address) != 0 || listen(fd, 8) != 0) fd = -1;
  }
  ~LocalListener() {
    if (fd >= 0) close(fd);
    unlink(address.sun_path);
    rmdir(dir.c_str());
  }
  sockaddr* peer() { return reinterpret_cast<sockaddr*>(&address); }

  std::string dir;
  sockaddr_un address{};
  int fd = -1;
};

msghdr messageOf(iovec& io, sockaddr* name = nullptr, socklen_t nameLength = 0) {
  msghdr message{};
  message.msg_name = name;
  message.msg_namelen = nameLength;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  return message;
}

TEST(SessionSandboxTest, LocalSocketsConnectAndSend) {
  LocalListener local;
  ASSERT_GE(local.fd, 0);
  EXPECT_EQ(inSandboxedChild([&] {
              int fd = socket(AF_UNIX, SOCK_STREAM, 0);
              if (connect(fd, local.peer(), sizeof local.address) != 0) return 1;
              if (accept(local.fd, nullptr, nullptr) < 0) return 4;
              char byte = 'x';
              iovec io{&byte, 1};
              msghdr message = messageOf(io);
              if (sendmsg(fd, &message, 0) != 1) return 2;
              int pair[2];
              if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0 || send(pair[0], "y", 1, 0) != 1) return 3;
              int datagram = socket(AF_UNIX, SOCK_DGRAM, 0);
              sockaddr_un unnamed{};
              unnamed.sun_family = AF_UNIX;
              if (bind(datagram, reinterpret_cast<sockaddr*>(&unnamed), sizeof(sa_family_t)) != 0) return 5;
              socklen_t length = sizeof unnamed;
              if (getsockname(datagram, reinterpret_cast<sockaddr*>(&unnamed), &length) != 0) return 6;
              if (sendto(datagram, "z", 1, 0, reinterpret_cast<sockaddr*>(&unnamed), length) != 1) return 7;
              return 0;
            }),
            0);
}

// Each way a socket of a network family could reach a peer, against real
// loopback listeners (outside the sandbox the same calls connect: the first
// case proves it): creating it fails, or every call that would name or
// reach a peer does, with EPERM.
TEST(SessionSandboxTest, EveryNetworkFamilyIsDenied) {
  LoopbackListener v4(AF_INET), v6(AF_INET6);
  ASSERT_GE(v4.fd, 0);
  ASSERT_GE(v6.fd, 0);
  // The check for a stream socket of `listener`'s family; returns the number
  // of the call that was not denied.
  const auto streamIsDenied = [](LoopbackListener& listener, int type, bool expectDenied) {
    return [&listener, type, expectDenied]() -> int {
      const auto denied = [&](long result) { return expectDenied ? deniedWithEPERM(result) : result >= 0; };
      int fd = socket(listener.family, type, 0);
      if (fd < 0) return 10;  // creating a TCP socket stays allowed: connect is the call denied
      if (!denied(connect(fd, listener.peer(), listener.length))) return 1;
      char byte = 'x';
      iovec io{&byte, 1};
      msghdr message = messageOf(io, listener.peer(), listener.length);
      int fastOpen = socket(listener.family, type, 0);
      if (!denied(sendmsg(fastOpen, &message, MSG_FASTOPEN))) return 2;
      int fastOpenTo = socket(listener.family, type, 0);
      if (!denied(sendto(fastOpenTo, "x", 1, MSG_FASTOPEN, listener.peer(), listener.length))) return 3;
      if (!expectDenied) return 0;
      int server = socket(listener.family, type, 0);
      sockaddr_storage any{};
      any.ss_family = static_cast<sa_family_t>(listener.family);
      if (!deniedWithEPERM(bind(server, reinterpret_cast<sockaddr*>(&any), listener.length))) return 4;
      if (!deniedWithEPERM(listen(server, 1))) return 5;
      if (!deniedWithEPERM(accept(server, nullptr, nullptr))) return 6;
      if (!deniedWithEPERM(accept4(server, nullptr, nullptr, SOCK_CLOEXEC))) return 7;
      // Unconnected, a send without an address reaches nobody.
      if (send(server, "x", 1, MSG_NOSIGNAL) != -1 || errno == EPERM) return 8;
      return 0;
    };
  };
  EXPECT_EQ(inChild(streamIsDenied(v4, SOCK_STREAM, false), false), 0) << "the loopback listener takes no connection";
  for (auto* listener : {&v4, &v6}) {
    SCOPED_TRACE(listener->family == AF_INET ? "IPv4" : "IPv6");
    EXPECT_EQ(inSandboxedChild(streamIsDenied(*listener, SOCK_STREAM, true)), 0);
    EXPECT_EQ(inSandboxedChild(streamIsDenied(*listener, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, true)), 0);
  }

  // Sockets that could send to an address given with the data are not made.
  struct Creation {
    const char* name;
    int domain, type, protocol;
  };
  for (const Creation c : {Creation{"UDP", AF_INET, SOCK_DGRAM, 0}, Creation{"UDP over IPv6", AF_INET6, SOCK_DGRAM, 0},
                           Creation{"ICMP", AF_INET, SOCK_DGRAM, IPPROTO_ICMP},
                           Creation{"raw IPv4", AF_INET, SOCK_RAW, IPPROTO_RAW},
                           Creation{"SCTP", AF_INET, SOCK_STREAM, IPPROTO_SCTP},
                           Creation{"MPTCP", AF_INET6, SOCK_STREAM, IPPROTO_MPTCP},
                           Creation{"SCTP one-to-many", AF_INET, SOCK_SEQPACKET, IPPROTO_SCTP},
                           Creation{"netlink", AF_NETLINK, SOCK_RAW, 0}, Creation{"packet", AF_PACKET, SOCK_DGRAM, 0},
                           Creation{"VSOCK", AF_VSOCK, SOCK_STREAM, 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inSandboxedChild([c] { return deniedWithEPERM(socket(c.domain, c.type, c.protocol)) ? 0 : 1; }), 0);
  }
}

// A network socket the program held before the sandbox is closed with its
// installation: a datagram socket sends to any address given with the data.
TEST(SessionSandboxTest, ANetworkSocketOpenedBeforeTheSandboxIsClosed) {
  LoopbackListener v4(AF_INET);
  ASSERT_GE(v4.fd, 0);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(inSandboxedChild([&] {
              char byte = 'x';
              iovec io{&byte, 1};
              msghdr message = messageOf(io, v4.peer(), v4.length);
              if (sendmsg(udp, &message, 0) != -1 || errno != EBADF) return 1;
              int local[2];
              if (socketpair(AF_UNIX, SOCK_STREAM, 0, local) != 0 || write(local[0], "x", 1) != 1) return 2;
              return 0;
            }),
            0);
  close(udp);
}

// A child of the sandboxed program: its supervised calls are denied outright,
// a local connection included, and above all a TCP socket it opens at the
// number of one of the program's local sockets (which the supervisor, looking
// at its own descriptor of that number, would take for local). Data on its
// sockets does not wait for the supervisor (which would deny it).
TEST(SessionSandboxTest, AChildProcessOfTheSandboxedProgramConnectsNowhere) {
  LocalListener local;
  ASSERT_GE(local.fd, 0);
  LoopbackListener v4(AF_INET), v6(AF_INET6);
  ASSERT_GE(v4.fd, 0);
  ASSERT_GE(v6.fd, 0);
  struct Case {
    const char* name;
    std::function<int(int programsLocalSocket)> grandchild;  // 0: denied as it must be
  };
  const auto tcpAtTheNumberOf = [](LoopbackListener& listener) {
    return [&listener](int programsLocalSocket) {
      int tcp = socket(listener.family, SOCK_STREAM, 0);
      if (tcp < 0 || dup2(tcp, programsLocalSocket) != programsLocalSocket) return 3;
      return deniedWithEPERM(connect(programsLocalSocket, listener.peer(), listener.length)) ? 0 : 1;
    };
  };
  const Case cases[] = {
      {"TCP over IPv4 at the number of the program's local socket", tcpAtTheNumberOf(v4)},
      {"TCP over IPv6 at the number of the program's local socket", tcpAtTheNumberOf(v6)},
      {"a local connection",
       [&](int) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         return deniedWithEPERM(connect(fd, local.peer(), sizeof local.address)) ? 0 : 1;
       }},
      {"data on a local socket pair, which passes",
       [](int) {
         int pair[2];
         if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 3;
         char byte = 'x';
         iovec io{&byte, 1};
         msghdr message = messageOf(io);
         return sendmsg(pair[0], &message, 0) == 1 ? 0 : 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inSandboxedChild([&] {
                // The program's own local socket, connected, as its bus connection is.
                const int programsLocalSocket = socket(AF_UNIX, SOCK_STREAM, 0);
                if (connect(programsLocalSocket, local.peer(), sizeof local.address) != 0) return 10;
                pid_t grandchild = fork();
                if (grandchild == 0) _exit(c.grandchild(programsLocalSocket));
                int status = 0;
                waitpid(grandchild, &status, 0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 20;
              }),
              0);
  }
}

}  // namespace
