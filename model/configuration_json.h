// The errors Configuration::encodeJSON and Configuration::decodeJSON report.
// They use the platform's own coder error codes so callers can tell them
// apart from storage errors the same way as on the platform.
#pragma once

#include <string_view>

namespace velquin {

inline constexpr std::string_view configurationErrorDomain = "NSCocoaErrorDomain";
// NSCoderReadCorruptError: the stored document cannot be read.
inline constexpr long configurationDecodingErrorCode = 4864;
// NSCoderInvalidValueError: the configuration holds a value JSON cannot carry.
inline constexpr long configurationEncodingErrorCode = 4866;

}  // namespace velquin
