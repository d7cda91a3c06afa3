// The privacy check where no network denial is in force (this test process is
// not sandboxed): every failed connect other than EPERM is a FAIL with status 1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
