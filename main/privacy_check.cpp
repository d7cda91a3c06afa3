// --privacy-test: the sandbox must deny even a loopback connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "main/self_checks.h"

namespace velquin {

int runPrivacyTest() {
  // The descriptor is used as it comes: a failed socket() makes connect fail
  // with EBADF, which is a FAIL like any other errno but EPERM.
  int descriptor = socket(AF_INET, SOCK_STREAM, 0);

  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
#ifdef __APPLE__
  address.sin_len = sizeof address;
#endif
  address.sin_family = AF_INET;
  address.sin_port = htons(9);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");

  int result = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  close(descriptor);

  if (result == -1 && error == EPERM) {
    std::cout << "PASS: sandbox blocked outbound socket with EPERM, including loopback" << std::endl;
    return 0;
  }
  std::cout << "FAIL: network sandbox denial not proven (result=" << result << ", errno=" << error << ")"
            << std::endl;
  return 1;
}

}  // namespace velquin
