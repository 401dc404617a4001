/*
 * Detects whether the product runs by probing the named mutexes listed in its Mutex text, and asks
 * it to close by sending the registered activate message to its matching message windows. It then
 * polls those mutexes until they vanish or the timeout passes. All three functions read the app
 * item's multi-line fields through NonEmptyLines.
 */
#include "apps/uninstaller/running_product.h"

#include <QElapsedTimer>
#include <QThread>

#include "platform/message_windows.h"
#include "platform/named_mutex.h"

namespace XInstall {

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  // Only trailing blanks and tabs are trimmed, so a line of nothing but whitespace is dropped
  // while leading blanks stay.
  for (std::string l : XCore::XTextToLines(text)) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

bool ProductRunning(const TXUIAppItem& app) {
  for (const std::string& m : NonEmptyLines(app.Mutex))
    if (XPlatform::NamedMutexExists(m)) return true;
  return false;
}

int AskProductToClose(const TXUIAppItem& app) {
  const uint32_t msg = XPlatform::RegisterWindowMessage(kActivateMessage);
  int reached = 0;
  for (const std::string& title : NonEmptyLines(app.WndTitle))
    for (const XPlatform::TWindowInfo& w : XPlatform::FindWindows(kUtilWindowClass, title)) {
      if (XPlatform::SendMessageToWindow(w, msg, 2, 0, nullptr, 5000)) ++reached;
      QThread::msleep(100);
    }
  return reached;
}

bool WaitForProductToClose(const TXUIAppItem& app, int timeoutMs, const std::function<void()>& processMessages) {
  QElapsedTimer t;
  t.start();
  while (ProductRunning(app)) {
    if (t.elapsed() >= timeoutMs) return false;
    if (processMessages) processMessages();
    QThread::msleep(50);
  }
  return true;
}

}  // namespace XInstall
