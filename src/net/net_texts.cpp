#include "net/net_texts.h"

#include "core/error_records.h"
#include "lang/language_table.h"
#include "net/net_answer.h"

namespace XNet {

namespace {
const char* BuiltIn(uint32_t id) {
  switch (id) {
    case txtNetConnecting: return "Connecting";
    case txtNetCompleted: return "Download complete";
    case txtNetSpeed: return "%s KB/s";
    case txtNetAmount: return "%s of %s";
    case txtNetTimeLeft: return "%s left";
    case txtNetCloseWhenDone: return "Close this window when the download is complete";
    case txtNetDownloading: return "Downloading";
    case txtNetSuccess: return "The download is complete.";
    case txtNetFileNotWritten: return "The file %s could not be written.";
    case txtNet1010: return "The server could not be reached. Please check your Internet connection.";
    case txtNet1011: return "The server is busy. Please try again later.";
    case txtNetFailed: return "The information could not be fetched from the server (error %s).";
    case txtNetRunQuestion: return "Do you want to run the downloaded program %s now?";
    case txtNetBadTarget:
      return "The download was not started: \"%s\" is not a plain file name (no folders, no \"..\", not hidden).";
    case txtNetNotSecure: return "The address %s was not used: only secure (https://) addresses are accepted.";
    default: return "";
  }
}
}  // namespace

std::string NetText(uint32_t id) {
  if (XLumen::TXLg* lg = XLumen::XLg()) {
    std::string t = lg->GetText(id);
    if (!t.empty()) return t;
  }
  return BuiltIn(id);
}

std::string FormatText(const std::string& text, const std::string& arg1, const std::string& arg2) {
  std::string out;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += n++ == 0 ? arg1 : arg2;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

QString PlainToolTip(const QString& text) {
  return text.isEmpty() ? text : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

std::string NetResultText(uint32_t code, const std::string& detail) {
  switch (code) {
    case XCore::errNone: return NetText(txtNetSuccess);
    case errNetFileWrite: return FormatText(NetText(txtNetFileNotWritten), detail);
    case XCore::errCancelled: return {};  // the user's own cancel needs no message
    case XCore::errNetwork:  // no server answered: the plain words, not a number
    case 1010: return NetText(txtNet1010);
    case 1011: return NetText(txtNet1011);
    case errNetNotSecure: return FormatText(NetText(txtNetNotSecure), detail);
    default: return FormatText(NetText(txtNetFailed), std::to_string(static_cast<int32_t>(code)));
  }
}

}  // namespace XNet
