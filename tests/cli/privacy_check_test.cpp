// The privacy check where no network denial is in force (this test process is
// not sandboxed): every failed connect other than EPERM is a FAIL with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "main/self_checks.h"

namespace velquin {
namespace {

// Whether something accepts connections on the loopback discard port.
bool somethingListensOnPort9() {
  int descriptor = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(9);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  bool connected = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(descriptor);
  return connected;
}

std::string runCapturingOutput(int& status) {
  ::testing::internal::CaptureStdout();
  status = runPrivacyTest();
  return ::testing::internal::GetCapturedStdout();
}

TEST(PrivacyCheckTest, ARefusedConnectionIsAFail) {
  if (somethingListensOnPort9()) GTEST_SKIP() << "a service listens on 127.0.0.1:9 here";
  int status = -1;
  const std::string out = runCapturingOutput(status);
  EXPECT_EQ(out, "FAIL: network sandbox denial not proven (result=-1, errno=" + std::to_string(ECONNREFUSED) + ")\n");
  EXPECT_EQ(status, 1);
}

// A connection that succeeds is the plainest failure of the denial. The
// listener lives in a network namespace of its own, so no other test on this
// machine ever sees it.
TEST(PrivacyCheckTest, AConnectionThatSucceedsIsAFailWithItsResult) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    auto report = [&](const std::string& text, int status) {
      (void)!write(channel[1], text.data(), text.size());
      _exit(status);
    };
    if (unshare(CLONE_NEWNET) != 0) report(std::string("skip: no network namespace: ") + std::strerror(errno), 0);
    // A new namespace's loopback interface starts down.
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    request.ifr_flags = IFF_UP | IFF_RUNNING;
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0) report("skip: loopback not brought up", 0);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0)
      report(std::string("skip: no listener on port 9: ") + std::strerror(errno), 0);
    int status = -1;
    const std::string out = runCapturingOutput(status);
    report(out, status);
  }
  close(channel[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (out.starts_with("skip: ")) GTEST_SKIP() << out;
  EXPECT_THAT(out, ::testing::MatchesRegex("FAIL: network sandbox denial not proven \\(result=0, errno=[0-9]+\\)\n"));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(PrivacyCheckTest, NoDescriptorForTheSocketIsAFail) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime opens files of its own while reporting, and fails
  // without a free descriptor; the plain build runs this case.
  GTEST_SKIP() << "needs every descriptor taken, which the sanitizer runtime cannot work with";
#endif
  // Take every descriptor the process may have, so socket() fails and the
  // check connects with -1.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Capturing stdout needs a descriptor of its own: take it first.
  ::testing::internal::CaptureStdout();
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  const int status = runPrivacyTest();
  for (int fd : taken) close(fd);
  const std::string out = ::testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(out, "FAIL: network sandbox denial not proven (result=-1, errno=" + std::to_string(EBADF) + ")\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace velquin
