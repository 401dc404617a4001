// Test helper: a program with a single-instance mutex and a message window. A second copy
// exits with 3; "TSMActivateApplication" with parameter 2 makes the first one quit (exit 0 once
// the application core has shut down).
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "core/application.h"
#include "core/gear_components.h"

int main(int argc, char** argv) {
  XCore::XParams();  // touched before the application exists, as a static initialiser might
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  if (argc > 2 && std::string(argv[2]) == "/params") {  // reports what the parameters hold
    std::printf("%zu %d\n", XCore::XParams()->Args().size(), XCore::XParams()->HasSwitch("/PARAMS") ? 1 : 0);
    return 0;
  }
  XCore::XSetApplicationTitle(argv[1]);
  if (!XCore::XCheckSingleInstance()) return 3;
  auto* msgWindow = XCore::XCreate<XEngine::TXMsgWindow>(nullptr);
  msgWindow->OnTerminate = [] { QCoreApplication::quit(); };
  std::printf("ready\n");
  std::fflush(stdout);
  int rc = app.exec();
  bool shutDown = XCore::XIsShuttingDown();
  std::printf("%s\n", shutDown ? "shutdown" : "no shutdown");
  XCore::XFree(msgWindow);
  XCore::XFreeCoreApp();
  return rc == 0 && shutDown ? 0 : 5;
}
