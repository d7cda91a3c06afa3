// Internal to platform/foundation: Cocoa-style errors for failed file
// operations. Not part of the stand-in's interface.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/foundation/error.h"

namespace platform::detail {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

// The NSCocoaErrorDomain code for a failed write with `errnum`:
// 513 NSFileWriteNoPermissionError, 640 NSFileWriteOutOfSpaceError,
// 516 NSFileWriteFileExistsError, 4 NSFileNoSuchFileError, else 512
// NSFileWriteUnknownError.
long cocoaWriteErrorCode(int errnum);

// An Error whose description is `what`, the path, "：" and strerror(errnum),
// e.g. "无法写入文件 /x/y.json：Permission denied".
Error fileError(std::string_view what, const std::filesystem::path& path, int errnum);

// mkdir -p: gives 0 when `path` is (now) a directory, else the errno of the
// first level that could not be made.
int makeDirectories(const std::filesystem::path& path);

}  // namespace platform::detail
