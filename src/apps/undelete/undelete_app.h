// The program's start-up and end, apart from main() so that tests can run the same steps.
#pragma once

#include <QString>

namespace XDR {

inline constexpr const char* kUndeleteTitle = "Belvanta Quorvin Undelete";

// Title, style, and the single-instance check. False when another copy runs: that copy was asked
// to come forward and this one must leave at once, showing nothing.
bool XStartUndelete();
// The look: "Auric Gold" (the product's) or "Windows" (the plain desktop look).
void XSelectStyle(const QString& name);
// Runs the program: start-up, the product module, the message loop, shutdown. Answers the exit code.
int XRunUndelete(int argc, char** argv);

}  // namespace XDR
