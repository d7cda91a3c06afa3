// A tripwire for the command-line fuzz target. While armed, a libc call that
// creates, changes, renames or removes a file outside one folder, or that
// connects to an internet address other than the privacy check's loopback
// probe, aborts the process naming the call and the path, so libFuzzer keeps
// the argument list that did it. Calls made while disarmed (libFuzzer's own
// corpus and crash files, the harness's clean-up) pass untouched.
#pragma once

#include <filesystem>

namespace fuzz {

// `folder` must exist; it is resolved once, symbolic links included.
void armWriteGuard(const std::filesystem::path& folder);
void disarmWriteGuard();

}  // namespace fuzz
