// The product while it runs: it holds a named mutex ("Local\" + its title) and publishes message
// windows of the class "TPUtilWindow"; "TSMActivateApplication" with first parameter 2 asks it to
// close.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apps/uninstaller/install_log.h"

namespace XInstall {

constexpr const char* kUtilWindowClass = "TPUtilWindow";
constexpr const char* kActivateMessage = "TSMActivateApplication";

// Whether one of the mutexes named in the product's Mutex lines exists.
bool ProductRunning(const TXUIAppItem& app);
// Sends "TSMActivateApplication" (2, 0) to every message window whose title is one of the
// product's WndTitle lines, pausing 100 ms after each. Answers how many were reached.
int AskProductToClose(const TXUIAppItem& app);
// Waits up to timeoutMs for the product's mutexes to go, letting the window repaint meanwhile.
bool WaitForProductToClose(const TXUIAppItem& app, int timeoutMs, const std::function<void()>& processMessages);

std::vector<std::string> NonEmptyLines(const std::string& text);

}  // namespace XInstall
