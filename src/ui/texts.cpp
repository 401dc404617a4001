/*
 * Turns the program's text sources into QString: numbered texts from XLg(), keyed texts from a
 * table pointer kept in this file, and the application title.
 */
#include "ui/texts.h"

#include "core/application.h"
#include "lang/keyed_table.h"

namespace XLumen {

namespace {
const Keyed::TXLg* gKeyed = nullptr;
}

QString XText(uint32_t id) { return QString::fromStdString(XLg()->GetText(id)); }

QString XWithoutMnemonic(const QString& t) {
  QString out;
  out.reserve(t.size());
  for (qsizetype i = 0; i < t.size(); ++i) {
    // A trailing lone '&' fails the bounds check and stays: "A&" gives "A&".
    if (t[i] == '&' && i + 1 < t.size()) ++i;  // "&x" gives "x", "&&" gives "&"
    out += t[i];
  }
  return out;
}

void XSetKeyedTable(const Keyed::TXLg* table) { gKeyed = table; }
const Keyed::TXLg* XKeyedTable() { return gKeyed; }

QString XKeyedText(char kind, const std::string& key) {
  // Without a table the answer is an empty string.
  return gKeyed ? QString::fromStdString(gKeyed->Text(kind, key)) : QString();
}

QString XAppTitle() { return QString::fromStdString(XCore::XApplicationTitle()); }

}  // namespace XLumen
