// The real session's network sandbox, installed in a forked child (it cannot
// be removed): local sockets connect and send, every network family is
// denied at the call that would name or reach a peer.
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

// Runs `check` in a sandboxed child; its exit status is the first failing
// check's number, 0 when all held.
int inSandboxedChild(const std::function<int()>& check) {
  // The child gets a copy of the test's memory and its open descriptors, so `check` can use
  // captured variables and sockets opened before the fork.
  pid_t child = fork();
  if (child == 0) {
    // 100 means the sandbox could not be installed and 200 that the child ended abnormally; both
    // lie above the numbers the checks return.
    if (!platform::installNetworkSandbox()) _exit(100);
    // _exit skips the exit handlers and stdio buffers the child inherited from the test runner.
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// The exact errno matters: with nobody listening, an ordinary connect to loopback also fails, but
// with ECONNREFUSED. The call must be made directly in the argument, before anything else can
// change errno.
bool deniedWithEPERM(int result) { return result == -1 && errno == EPERM; }

TEST(SessionSandboxTest, LocalSocketsConnectAndSend) {
  char dir[] = "/tmp/velquin-sandbox-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/socket";
  // Binding and listening happen in the parent, outside the sandbox, so only connecting, accepting
  // and sending are put to the test.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The last byte stays zero from the initialisation, so the path is terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The backlog lets connect finish before accept is called, which is why one process can play
  // both ends in turn.
  ASSERT_EQ(listen(listener, 1), 0);

  EXPECT_EQ(inSandboxedChild([&] {
              int fd = socket(AF_UNIX, SOCK_STREAM, 0);
              if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
              if (accept(listener, nullptr, nullptr) < 0) return 4;
              char byte = 'x';
              iovec io{&byte, 1};
              // No msg_name is set: the message goes to the connected peer, unlike the addressed
              // one in the network test.
              msghdr message{};
              message.msg_iov = &io;
              message.msg_iovlen = 1;
              if (sendmsg(fd, &message, 0) != 1) return 2;
              int pair[2];
              if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0 || send(pair[0], "y", 1, 0) != 1) return 3;
              return 0;
            }),
            0);
  close(listener);
  // Closing the listener leaves the socket file behind, and rmdir needs an empty folder.
  unlink(path.c_str());
  rmdir(dir);
}

TEST(SessionSandboxTest, EveryNetworkFamilyIsDenied) {
  EXPECT_EQ(inSandboxedChild([] {
              sockaddr_in v4{};
              v4.sin_family = AF_INET;
              v4.sin_port = htons(9);
              v4.sin_addr.s_addr = inet_addr("127.0.0.1");
              int tcp = socket(AF_INET, SOCK_STREAM, 0);
              if (tcp < 0) return 10;  // creating a socket stays allowed
              if (!deniedWithEPERM(connect(tcp, reinterpret_cast<sockaddr*>(&v4), sizeof v4))) return 1;
              if (!deniedWithEPERM(bind(tcp, reinterpret_cast<sockaddr*>(&v4), sizeof v4))) return 2;
              // Linux would let an unbound TCP socket listen on a port it picks, so a failure here
              // comes from the sandbox and not from the bind denied above.
              if (!deniedWithEPERM(listen(tcp, 1))) return 3;
              // Outside the sandbox this would fail with EINVAL, as the socket is not listening,
              // so checking for EPERM tells the two apart.
              if (!deniedWithEPERM(accept(tcp, nullptr, nullptr))) return 8;
              int udp = socket(AF_INET, SOCK_DGRAM, 0);
              // A datagram needs no connect first, so sending with an address has to be denied on
              // its own.
              if (!deniedWithEPERM(static_cast<int>(
                      sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&v4), sizeof v4))))
                return 4;
              sockaddr_in6 v6{};
              v6.sin6_family = AF_INET6;
              v6.sin6_port = htons(9);
              v6.sin6_addr = in6addr_loopback;
              int tcp6 = socket(AF_INET6, SOCK_STREAM, 0);
              if (!deniedWithEPERM(connect(tcp6, reinterpret_cast<sockaddr*>(&v6), sizeof v6))) return 5;
              iovec io{const_cast<char*>("x"), 1};
              msghdr message{};
              // Here the destination sits inside the message header and is not an argument of the
              // call itself.
              message.msg_name = &v6;
              message.msg_namelen = sizeof v6;
              message.msg_iov = &io;
              message.msg_iovlen = 1;
              int udp6 = socket(AF_INET6, SOCK_DGRAM, 0);
              if (!deniedWithEPERM(static_cast<int>(sendmsg(udp6, &message, 0)))) return 6;
              int netlink = socket(AF_NETLINK, SOCK_RAW, 0);
              sockaddr kernel{};
              kernel.sa_family = AF_NETLINK;
              // The family is the one field filled in; the rest of the address stays zero.
              if (!deniedWithEPERM(bind(netlink, &kernel, sizeof kernel))) return 7;
              return 0;
            }),
            0);
}

TEST(SessionSandboxTest, AChildProcessOfTheSandboxedProgramIsDeniedEvenLocalSockets) {
  // Its descriptors are not the supervisor's to look at.
  EXPECT_EQ(inSandboxedChild([] {
              // This fork comes after the sandbox is installed, so the grandchild inherits it.
              pid_t grandchild = fork();
              if (grandchild == 0) {
                int pair[2];
                socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
                char byte = 'x';
                iovec io{&byte, 1};
                msghdr message{};
                message.msg_iov = &io;
                message.msg_iovlen = 1;
                // The same kind of call succeeds for the sandboxed process itself in the first
                // test. Here 0 means denied, 1 means it was let through or failed otherwise, and
                // the parent passes the number on.
                _exit(deniedWithEPERM(static_cast<int>(sendmsg(pair[0], &message, 0))) ? 0 : 1);
              }
              int status = 0;
              waitpid(grandchild, &status, 0);
              return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
            }),
            0);
}

}  // namespace
