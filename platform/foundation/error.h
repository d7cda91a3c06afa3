// Stand-in for NSError: a domain, an integer code and a user-readable
// description (NSLocalizedDescriptionKey).
#pragma once

#include <expected>
#include <string>

namespace platform {

struct Error {
  std::string domain;
  long code = 0;
  std::string localizedDescription;

  // The platform's text rendering of an error object, e.g.
  // Error Domain=Velquin Code=1 "…" UserInfo={NSLocalizedDescription=…}
  std::string description() const;

  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// The failure value of a Result.
inline std::unexpected<Error> failure(std::string domain, long code, std::string description) {
  return std::unexpected<Error>(Error{std::move(domain), code, std::move(description)});
}

}  // namespace platform
