// The network layer's texts, looked up in the current language table; the built-in English
// text stands in while no table holds it.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "text_ids.h"

namespace XNet {

// The layer's texts, named in the language data.
using XLumen::txtNetConnecting, XLumen::txtNetCompleted, XLumen::txtNetSpeed, XLumen::txtNetAmount,
    XLumen::txtNetTimeLeft, XLumen::txtNetCloseWhenDone, XLumen::txtNetDownloading, XLumen::txtNetSuccess,
    XLumen::txtNetFileNotWritten, XLumen::txtNet1010, XLumen::txtNet1011, XLumen::txtNetFailed,
    XLumen::txtNetRunQuestion, XLumen::txtNetBadTarget, XLumen::txtNetNotSecure;

std::string NetText(uint32_t id);
// The text of a job's result code (the file name for code 30).
std::string NetResultText(uint32_t code, const std::string& detail);
// A tool tip that shows a text (a server's hint, a path) as it is: escaped inside a rich text tip,
// since a tip has no plain-text setting and would take markup of its own.
QString PlainToolTip(const QString& text);

}  // namespace XNet
