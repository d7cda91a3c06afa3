// The embedded default desktop and the desktop description file.
#include <cmath>

#include "platform/desktop/desktop.h"
#include "platform/desktop/input_source_json.h"

namespace platform {

using nlohmann::json;
namespace dj = desktop_json;

namespace {

// Process identifiers for described applications: from a range of ordinary
// user pids, never this process's own.
std::vector<pid_type> describedPIDs(std::size_t count) {
  const pid_type own = ProcessInfo::processInfo().processIdentifier();
  std::vector<pid_type> pids;
  // The loop stops on how many pids were gathered, so skipping this process's pid just moves the
  // rest up by one. With a count of 3 and an own pid of 502, the result is 501, 503, 504: distinct
  // and ascending.
  for (pid_type pid = 501; pids.size() < count; ++pid)
    if (pid != own) pids.push_back(pid);
  return pids;
}

// Fills the record by position, so the arguments below must follow the field order of
// InputSourceRecord. The two flags are both bool, and swapping them would still compile.
InputSourceRecord source(std::string id, std::string name, const char* category, const char* type,
                         bool selectCapable, bool enabled) {
  return InputSourceRecord{std::move(id), std::move(name), category, type, selectCapable, enabled};
}

// Reads a rectangle in which all four fields are required. The message mentions null because the
// caller deals with a null value before it gets here.
std::expected<Rect, std::string> rectFromJSON(const json& value, const std::string& where) {
  if (!value.is_object()) return std::unexpected(where + " must be an object or null");
  if (auto known = dj::onlyKnownKeys(value, {"x", "y", "width", "height"}, where); !known)
    return std::unexpected(known.error());
  double fields[4];
  const char* names[4] = {"x", "y", "width", "height"};
  // Keeps the order of names, so fields[2] is the width and fields[3] the height in the check and
  // the Rect below.
  for (int i = 0; i < 4; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end() || !it->is_number()) return std::unexpected(where + "." + names[i] + " must be a number");
    fields[i] = it->get<double>();
  }
  // Zero sizes pass, and x and y may be negative.
  if (fields[2] < 0 || fields[3] < 0) return std::unexpected(where + " must not have a negative width or height");
  return Rect{fields[0], fields[1], fields[2], fields[3]};
}

// Checks the parsed file and builds the description from it, stopping at the first problem with a
// message that names the place. Fields absent from the file keep the defaults of
// DesktopDescription, except for applications and inputSources, which must be present. Each
// value's type is tested before it is read, since the JSON library throws on a wrong type and
// nothing here catches that.
std::expected<DesktopDescription, std::string> descriptionFromJSON(const json& root) {
  if (!root.is_object()) return std::unexpected("the top level must be an object");
  if (auto known = dj::onlyKnownKeys(
          root,
          {"applications", "inputSources", "mainScreen", "activationNotificationLatency", "activationNotificationJitter",
           "activationRefusalChance", "activationLag", "selfActivationLag", "mainQueueLateness", "seed"},
          "the top level");
      !known)
    return std::unexpected(known.error());
  DesktopDescription description;

  auto apps = root.find("applications");
  if (apps == root.end() || !apps->is_array()) return std::unexpected("applications must be an array");
  // Taken once for the whole array, so that entry i gets pids[i]. Calling again for each entry
  // would start from 501 every time and hand out the same pid.
  const auto pids = describedPIDs(apps->size());
  for (std::size_t i = 0; i < apps->size(); ++i) {
    const json& entry = (*apps)[i];
    const std::string at = "applications[" + std::to_string(i) + "]";
    if (!entry.is_object()) return std::unexpected(at + " must be an object");
    if (auto known = dj::onlyKnownKeys(entry, {"bundleIdentifier", "localizedName", "front"}, at); !known)
      return std::unexpected(known.error());
    // Two layers: the outer result fails on a wrong type, while the inner optional is empty when
    // the key is absent or null. An application without a bundle identifier is therefore accepted.
    auto bundleID = dj::optionalString(entry, "bundleIdentifier", at);
    if (!bundleID) return std::unexpected(bundleID.error());
    auto name = dj::optionalString(entry, "localizedName", at);
    if (!name) return std::unexpected(name.error());
    auto front = dj::boolean(entry, "front", false, at);
    if (!front) return std::unexpected(front.error());
    // At most one application may be marked front. When none is, frontPID stays empty and the
    // desktop starts with nothing in front.
    if (*front && description.frontPID)
      return std::unexpected(at + " is marked front, but another application already is");
    if (*front) description.frontPID = pids[i];
    description.applications.push_back({pids[i], *bundleID, *name});
  }

  auto sources = root.find("inputSources");
  // A missing key is caught here because there is no value to hand to sourcesFromJSON; the wording
  // matches the message it gives for a value that is not an array.
  if (sources == root.end()) return std::unexpected("inputSources must be an array");
  auto list = dj::sourcesFromJSON(*sources, "inputSources");
  if (!list) return std::unexpected(list.error());
  if (list->currentIndex) {
    // This reference points into list->sources, so the identifier has to be copied out before the
    // vector is moved into the description below.
    const auto& current = list->sources[*list->currentIndex];
    // The description names its current source by identifier rather than by position, so a source
    // without one cannot be marked current.
    if (!current.id)
      return std::unexpected("inputSources[" + std::to_string(*list->currentIndex) +
                             "] is marked current but has no id");
    description.currentSourceID = *current.id;
  }
  description.inputSources = std::move(list->sources);

  // Three cases: an absent key keeps the default frame of 1440 by 875, null means there is no main
  // screen frame, and an object replaces the default.
  if (auto screen = root.find("mainScreen"); screen != root.end()) {
    if (screen->is_null()) {
      description.mainScreenVisibleFrame.reset();
    } else {
      auto frame = rectFromJSON(*screen, "mainScreen");
      if (!frame) return std::unexpected(frame.error());
      description.mainScreenVisibleFrame = *frame;
    }
  }
  // One row for each numeric setting: its key, the member it fills, its upper limit and the
  // wording for its error. A new setting needs a row here and its key in the list of known keys
  // above, or the file that uses it is refused as having an unknown field.
  struct Seconds {
    const char* key;
    double DesktopDescription::*field;
    double most;  // inclusive
    const char* what;
  };
  static constexpr Seconds kNumbers[] = {
      {"activationNotificationLatency", &DesktopDescription::activationNotificationLatency, 1e6,
       "a number of seconds, 0 or more"},
      {"activationNotificationJitter", &DesktopDescription::activationNotificationJitter, 1e6,
       "a number of seconds, 0 or more"},
      {"activationRefusalChance", &DesktopDescription::activationRefusalChance, 1, "a number from 0 to 1"},
      {"activationLag", &DesktopDescription::activationLag, 1e6, "a number of seconds, 0 or more"},
      {"selfActivationLag", &DesktopDescription::selfActivationLag, 1e6, "a number of seconds, 0 or more"},
      {"mainQueueLateness", &DesktopDescription::mainQueueLateness, 1e6, "a number of seconds, 0 or more"},
  };
  for (const auto& number : kNumbers) {
    auto found = root.find(number.key);
    if (found == root.end()) continue;
    // is_number comes first because get<double> throws on other types. The negated comparisons
    // also turn down a NaN, which a plain "less than 0" would let through. For
    // activationRefusalChance, 1 is accepted and 1.5 gives "activationRefusalChance must be a
    // number from 0 to 1".
    if (!found->is_number() || !(found->get<double>() >= 0) || !(found->get<double>() <= number.most))
      return std::unexpected(std::string(number.key) + " must be " + number.what);
    description.*number.field = found->get<double>();
  }
  if (auto seed = root.find("seed"); seed != root.end()) {
    // Kept out of the table above because a double cannot hold every 64-bit seed exactly. Only
    // whole literals without a sign or fraction count as unsigned, so 7 is accepted while -7 and
    // 7.0 are refused.
    if (!seed->is_number_unsigned()) return std::unexpected("seed must be a whole number, 0 or more");
    description.seed = seed->get<std::uint64_t>();
  }
  return description;
}

}  // namespace

DesktopDescription DesktopDescription::embeddedDefault() {
  DesktopDescription d;
  // The count must cover the highest index used below, pids[4].
  const auto pids = describedPIDs(5);
  d.applications = {
      {pids[0], "com.apple.Terminal", "Terminal"},
      {pids[1], "com.apple.finder", "Finder"},
      {pids[2], "com.apple.Safari", "Safari"},
      {pids[3], "com.hnc.Discord", "Discord"},
      {pids[4], "com.tencent.xinWeChat", "微信"},
  };
  d.frontPID = pids[0];  // the application the program was started from
  const char* keyboard = kTISCategoryKeyboardInputSource;
  d.inputSources = {
      source("com.apple.keylayout.ABC", "ABC", keyboard, kTISTypeKeyboardLayout, true, true),
      source("com.apple.inputmethod.SCIM.ITABC", "简体拼音", keyboard, kTISTypeKeyboardInputMode, true, true),
      source("com.apple.inputmethod.TCIM.Pinyin", "繁体拼音", keyboard, kTISTypeKeyboardInputMode, true, true),
      source("com.apple.inputmethod.TCIM.Zhuyin", "注音", keyboard, kTISTypeKeyboardInputMode, true, false),
      // Enabled, but left out of the keyboard/select-capable list: a palette,
      // and an input method's parent entry that is selected through its modes.
      source("com.apple.CharacterPaletteIM", "表情与符号", kTISCategoryPaletteInputSource, kTISTypeCharacterPalette,
             true, true),
      source("com.apple.inputmethod.SCIM", "简体中文", keyboard, kTISTypeKeyboardInputMethodModeEnabled, false, true),
  };
  // Has to match the identifier of an entry in the list above, one that is enabled and
  // select-capable.
  d.currentSourceID = "com.apple.keylayout.ABC";
  return d;
}

// Works in two steps, parsing the text and then checking its content, and reports a failure of
// either with code 1, so callers tell them apart only by the message.
Result<DesktopDescription> DesktopDescription::fromJSON(std::string_view text) {
  json root;
  try {
    // Only the parse is inside the try; the checks in descriptionFromJSON must not rely on this
    // handler.
    root = json::parse(text);
  } catch (const json::exception& e) {  // parse_error, and out_of_range for a number too large (1e999)
    // "[json.exception.parse_error.101] parse error at line 2, column 3: …"
    std::string what = e.what();
    if (auto bracket = what.find("] "); what.starts_with("[json.") && bracket != std::string::npos)
      what.erase(0, bracket + 2);
    return failure("VelquinDesktop", 1, "not valid JSON: " + what);
  }
  // The parser takes a NUL byte for the end of the input; what follows one
  // would be silently dropped. A NUL can never be part of JSON text.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return failure("VelquinDesktop", 1, "not valid JSON: a NUL byte at byte " + std::to_string(nul + 1));
  auto description = descriptionFromJSON(root);
  if (!description) return failure("VelquinDesktop", 1, description.error());
  return *description;
}

}  // namespace platform
