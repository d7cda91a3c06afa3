// Serves fcitx5's controller connection from Qt's event loop: its replies
// and signals are handled as they arrive, never waited for by the loop.
#pragma once

namespace platform::session::fcitx {

// Once a QCoreApplication exists; later calls do nothing.
void serveControllerOnQtLoop();

}  // namespace platform::session::fcitx
