// The RTF reader on arbitrary bytes: never crashes, stays within its bounds, and never makes more
// text than it was given bytes.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/rtf_reader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  QTextDocument doc;
  XCore::TXRtfOptions o;
  o.MaxDepth = 40;
  o.LinkColor = QColor(0, 102, 204);
  const XCore::TXRtfResult r = XCore::ReadRtfDocument(in, doc, o);
  const QString text = doc.toPlainText();
  if (r != XCore::TXRtfResult::Ok && !text.isEmpty()) abort();
  if (static_cast<size_t>(text.size()) > size) abort();
  return 0;
}
