// Owns fcitx5's name on the session bus in place of fcitx5:
//   fcitx_stand_in silent    takes every call and never answers one
//   fcitx_stand_in refusing  answers like an fcitx5 with keyboard-us and
//                            pinyin, one focused input context, and refuses
//                            every SetCurrentIM with an error
// It prints "ready" once it owns the name.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

int currentGroup(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, "s", "Default"); }

int groupInfo(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "sa(ss)", "us", 2, "keyboard-us", "", "pinyin", "");
}

int available(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "a(ssssssb)", 2, "keyboard-us", "Keyboard - English (US)", "", "", "En",
                                    "en", 0, "pinyin", "Pinyin", "拼音", "", "拼", "zh_CN", 1);
}

int debugInfo(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(
      call, "s", "Group [x11::0] has 1 InputContext(s)\n  IC [0] program:client frontend:dbus cap:0 focus:1\n");
}

int currentMethod(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "s", "keyboard-us");
}

int refuse(sd_bus_message* call, void*, sd_bus_error* error) {
  (void)call;
  return sd_bus_error_set(error, "org.fcitx.Fcitx.Error.Refused", "the stand-in refuses every selection");
}

const sd_bus_vtable kController[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CurrentInputMethodGroup", "", "s", currentGroup, 0),
    SD_BUS_METHOD("InputMethodGroupInfo", "s", "sa(ss)", groupInfo, 0),
    SD_BUS_METHOD("AvailableInputMethods", "", "a(ssssssb)", available, 0),
    SD_BUS_METHOD("DebugInfo", "", "s", debugInfo, 0),
    SD_BUS_METHOD("CurrentInputMethod", "", "s", currentMethod, 0),
    SD_BUS_METHOD("SetCurrentIM", "s", "", refuse, 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "silent" && mode != "refusing") {
    std::fprintf(stderr, "usage: fcitx_stand_in silent|refusing\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (mode == "refusing" &&
      sd_bus_add_object_vtable(bus, nullptr, "/controller", "org.fcitx.Fcitx.Controller1", kController, nullptr) < 0)
    return 1;
  if (sd_bus_request_name(bus, "org.fcitx.Fcitx5", 0) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    if (mode == "silent") {
      // Reads nothing: every call waits until its caller gives up.
      sd_bus_wait(bus, UINT64_MAX);
      pause();
    }
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return 1;
    if (processed == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
