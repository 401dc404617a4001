// Stands in for a running quorvinundelete: holds the product's mutex and publishes a message
// window that quits on "TSMActivateApplication" with parameter 2 (or, with --stubborn, ignores
// it). Prints "ready" once both exist.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "platform/message_windows.h"
#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool stubborn = argc > 1 && std::strcmp(argv[1], "--stubborn") == 0;
  XPlatform::TNamedMutex mutex("Local\\Belvanta Quorvin Undelete");
  if (mutex.AlreadyExists() || !mutex.Owned()) return 3;
  const uint32_t activate = XPlatform::RegisterWindowMessage("TSMActivateApplication");
  XPlatform::THiddenWindow window(
      [&](XPlatform::TMessage& m) {
        if (m.Msg == activate && m.WParam == 2 && !stubborn) QCoreApplication::quit();
      },
      "TPUtilWindow", "Belvanta Quorvin Undelete", true);
  if (!window.Published()) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
