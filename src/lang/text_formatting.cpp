#include "lang/text_formatting.h"

namespace XLumen {

// Scans the text once, left to right, and expands "%%" and "%s" as pairs; arguments go straight to
// the output, so they are never scanned again.
QString XFormatText(const QString& text, std::initializer_list<QString> arguments) {
  QString out;
  out.reserve(text.size());
  auto next = arguments.begin();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A final "%" meets a null QChar and is copied as is.
    const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
    if (c == '%' && after == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && after == 's' && next != arguments.end()) {
      out += *next++;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace XLumen
