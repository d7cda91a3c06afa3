#include "platform/tis/service_status.h"

namespace platform {

std::string TISEnableSourceAdvice() { return "请先在系统设置 → 键盘 → 输入法中添加对应输入法。"; }

std::string TISCurrentSourceLabel() { return "系统报告的输入源："; }

// The simulated desktop's service lives in this process.
std::optional<Error> TISServiceMissing() { return std::nullopt; }

// The simulated desktop announces no change of its sources, as the system
// the settings window was drawn for is not listened to: the window lists
// them when it is shown and at its refresh button.
void TISAddEnabledSourcesObserver(std::function<void()>) {}

}  // namespace platform
