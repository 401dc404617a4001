/*
 * Supplies the network layer's user texts. NetText asks the current language table first and falls
 * back to built-in English. NetResultText maps a job's result code to a sentence, filling its
 * placeholder with the detail or with the code itself. PlainToolTip wraps a text so that a tool
 * tip shows it literally.
 */
#include "net/net_texts.h"

#include "core/error_records.h"
#include "lang/language_table.h"
#include "lang/text_formatting.h"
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
    // An unknown id gives an empty text.
    default: return "";
  }
}
}  // namespace

std::string NetText(uint32_t id) {
  // A missing language table and an empty entry in it both fall through to the built-in text.
  if (XLumen::TXLg* lg = XLumen::XLg()) {
    std::string t = lg->GetText(id);
    if (!t.empty()) return t;
  }
  return BuiltIn(id);
}

QString PlainToolTip(const QString& text) {
  // An empty text stays empty, so no tip appears. Otherwise "a<b" becomes "<qt>a&lt;b</qt>": the
  // tag forces rich text and the escaping keeps the text's own markup from taking effect.
  return text.isEmpty() ? text : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

namespace {
std::string Filled(uint32_t id, const std::string& argument) {
  // The looked-up text is formatted with exactly one argument.
  return XLumen::XFormatText(QString::fromStdString(NetText(id)), {QString::fromStdString(argument)}).toStdString();
}
}  // namespace

std::string NetResultText(uint32_t code, const std::string& detail) {
  switch (code) {
    case XCore::errNone: return NetText(txtNetSuccess);
    case errNetFileWrite: return Filled(txtNetFileNotWritten, detail);
    case XCore::errCancelled: return {};  // the user's own cancel needs no message
    case XCore::errNetwork:  // no server answered: the plain words, not a number
    // errNetwork shares the unreachable-server sentence with code 1010.
    case 1010: return NetText(txtNet1010);
    case 1011: return NetText(txtNet1011);
    case errNetNotSecure: return Filled(txtNetNotSecure, detail);
    // Any other code is shown by number, read as signed, so a code of 0xFFFFFFFF shows as -1.
    default: return Filled(txtNetFailed, std::to_string(static_cast<int32_t>(code)));
  }
}

}  // namespace XNet
