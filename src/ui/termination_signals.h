// SIGTERM, SIGINT and SIGHUP end a windowed program the orderly way: the action given runs on the
// UI thread (it closes the windows), so destructors remove the program's runtime files (lock
// files, window sockets) as after a normal close. A second signal ends the program at once.
#pragma once

#include <functional>

namespace XLumen {

// Installs the handlers; call once, on the UI thread, after the QApplication exists.
void XOnTerminationSignal(std::function<void()> action);

}  // namespace XLumen
