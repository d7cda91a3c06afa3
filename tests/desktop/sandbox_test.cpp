// The network sandbox, installed in a child process: the filter cannot be
// removed again and must not reach the test runner.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/sandbox/sandbox.h"
#include "tests/support/home.h"

namespace {

// One attempt at the network: the call's result and errno.
struct Outcome {
  int result;
  int error;
  bool hadSocket = true;
};

Outcome connectTo(int family, int type) {
  const int fd = socket(family, type, 0);
  if (fd < 0) return {fd, errno, false};
  int result;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(9);
    address.sin6_addr = in6addr_loopback;
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const Outcome outcome{result, errno};
  close(fd);
  return outcome;
}

Outcome sendDatagramTo127() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return {fd, errno};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(9);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  const char byte = 0;
  const auto sent = sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const Outcome outcome{static_cast<int>(sent), errno};
  close(fd);
  return outcome;
}

// A server on the loopback address: each step's result and errno, up to the
// first that fails.
std::string serveOnLoopback(int family, int type) {
  const int fd = socket(family, type, 0);
  if (fd < 0) return "no-socket";
  std::string out;
  sockaddr_storage storage{};
  socklen_t length;
  if (family == AF_INET) {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = inet_addr("127.0.0.1");
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  }
  auto step = [&](const char* name, int result) {
    out += std::string(name) + " " + std::to_string(result) + "/" + std::to_string(result < 0 ? errno : 0) + " ";
    return result >= 0;
  };
  step("bind", bind(fd, reinterpret_cast<sockaddr*>(&storage), length));
  if (type == SOCK_STREAM) {
    step("listen", listen(fd, 1));
    // Non-blocking, so that an allowed accept() with no peer gives EAGAIN.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    step("accept", accept(fd, nullptr, nullptr));
    step("accept4", accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
  }
  close(fd);
  return out;
}

// Runs `body` in a forked child and returns what it wrote to its pipe; the
// child's exit status must be 0.
std::string inChild(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const std::string report = body();
    const auto written = write(channel[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return report;
}

std::string describe(const char* what, Outcome outcome) {
  if (!outcome.hadSocket) return std::string(what) + " no-socket\n";
  return std::string(what) + " " + std::to_string(outcome.result) + "/" + std::to_string(outcome.error) + "\n";
}

TEST(NetworkSandboxTest, ConnectingAndServingFailWithEpermWhileSocketsAndFilesStillWork) {
  velquin::testing::TemporaryHome home;
  const std::filesystem::path file = home.path() / "written";
  const std::string report = inChild([&] {
    std::string out;
    // Without the filter a refused connection is not EPERM: the denial below is the filter's.
    out += describe("before:inet", connectTo(AF_INET, SOCK_STREAM));
    out += "before:serve-tcp " + serveOnLoopback(AF_INET, SOCK_STREAM) + "\n";
    if (auto installed = platform::installNetworkSandbox(); !installed)
      return "install failed: " + installed.error().localizedDescription;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    out += "socket " + std::string(fd >= 0 ? "ok" : "failed") + "\n";
    if (fd >= 0) close(fd);
    out += describe("inet", connectTo(AF_INET, SOCK_STREAM));
    out += describe("inet6", connectTo(AF_INET6, SOCK_STREAM));
    out += describe("udp-sendto", sendDatagramTo127());
    out += "serve-tcp " + serveOnLoopback(AF_INET, SOCK_STREAM) + "\n";
    out += "serve-tcp6 " + serveOnLoopback(AF_INET6, SOCK_STREAM) + "\n";
    out += "serve-udp " + serveOnLoopback(AF_INET, SOCK_DGRAM) + "\n";
    std::FILE* f = std::fopen(file.c_str(), "w");
    const bool wrote = f && std::fputs("kept", f) >= 0 && std::fclose(f) == 0;
    out += std::string("file ") + (wrote ? "ok" : "failed") + "\n";
    return out;
  });
  using ::testing::AnyOf;
  using ::testing::HasSubstr;
  EXPECT_THAT(report, ::testing::StartsWith("before:inet -1/")) << "a refused connection, not a success";
  EXPECT_THAT(report, ::testing::Not(HasSubstr("before:inet -1/1\n")));
  EXPECT_THAT(report, HasSubstr("\nsocket ok\n"));
  EXPECT_THAT(report, HasSubstr("\ninet -1/1\n"));
  // A machine without IPv6 cannot make the socket at all; that is denial enough.
  EXPECT_THAT(report, AnyOf(HasSubstr("\ninet6 -1/1\n"), HasSubstr("\ninet6 no-socket\n")));
  EXPECT_THAT(report, HasSubstr("\nudp-sendto -1/1\n"));
  // Without the filter a peer could connect to a server of the program's.
  EXPECT_THAT(report, HasSubstr("\nbefore:serve-tcp bind 0/0 listen 0/0 accept -1/" + std::to_string(EAGAIN) +
                                    " accept4 -1/" + std::to_string(EAGAIN) + " \n"));
  const std::string denied = "bind -1/1 listen -1/1 accept -1/1 accept4 -1/1 \n";
  EXPECT_THAT(report, HasSubstr("\nserve-tcp " + denied));
  EXPECT_THAT(report, AnyOf(HasSubstr("\nserve-tcp6 " + denied), HasSubstr("\nserve-tcp6 no-socket\n")));
  EXPECT_THAT(report, HasSubstr("\nserve-udp bind -1/1 \n"));
  EXPECT_THAT(report, HasSubstr("\nfile ok\n"));
  EXPECT_TRUE(std::filesystem::exists(file));

  // The test runner itself is unaffected.
  EXPECT_NE(connectTo(AF_INET, SOCK_STREAM).error, EPERM);
}

}  // namespace
