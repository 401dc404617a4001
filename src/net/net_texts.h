// The network layer's texts, looked up in the current language table; the built-in English
// text stands in while no table holds it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace XNet {

enum : uint32_t {
  txtNetConnecting = 0x8100C0E1,   // "Connecting"
  txtNetCompleted = 0x8100C0E2,    // "Download complete"
  txtNetSpeed = 0x8100C0E3,        // "%s KB/s"
  txtNetAmount = 0x8100C0E4,       // "%s of %s"
  txtNetTimeLeft = 0x8100C0E5,     // "%s left"
  txtNetCloseWhenDone = 0x8100C0E6,
  txtNetDownloading = 0x8100C0E7,  // the dialog's caption while it works
  txtNetSuccess = 0x8600C0F0,
  txtNetFileNotWritten = 0x8600C0F1,  // "%s"
  txtNet1010 = 0x8600C0F2,
  txtNet1011 = 0x8600C0F3,
  txtNetFailed = 0x8600C0F4,          // "%s": the error code
  txtNetRunQuestion = 0x8600C0F5,     // "%s": the file
  txtNetBadTarget = 0x8600C0F6,       // "%s": the file name a news entry gave
  txtNetNotSecure = 0x8600C0F7,       // "%s": the address
};

std::string NetText(uint32_t id);
// The text of a job's result code (the file name for code 30).
std::string NetResultText(uint32_t code, const std::string& detail);
// "%s" in a text replaced by the argument.
std::string FormatText(const std::string& text, const std::string& arg1, const std::string& arg2 = {});
// A tool tip that shows a text (a server's hint, a path) as it is: escaped inside a rich text tip,
// since a tip has no plain-text setting and would take markup of its own.
QString PlainToolTip(const QString& text);

}  // namespace XNet
