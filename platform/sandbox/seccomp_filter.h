// What both editions' network sandboxes start from: an allow-by-default
// seccomp filter with no_new_privs set, and the error for a step that failed.
#pragma once

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/foundation/error.h"

namespace platform::sandbox {

using Filter = std::unique_ptr<std::remove_pointer_t<scmp_filter_ctx>, decltype(&seccomp_release)>;

inline Error sandboxError(int code, const std::string& step) {
  // libseccomp reports failures as negative errno values.
  const int err = code < 0 ? -code : code;
  return Error{"NSPOSIXErrorDomain", err,
               "The network sandbox could not be installed (" + step + "): " + std::strerror(err) + "."};
}

inline Result<Filter> newAllowingFilter() {
  Filter filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
  if (!filter) return std::unexpected(sandboxError(ENOMEM, "creating the filter"));
  // Without no_new_privs an unprivileged process may not load a filter.
  if (int rc = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1); rc != 0)
    return std::unexpected(sandboxError(rc, "setting no_new_privs"));
  return filter;
}

}  // namespace platform::sandbox
