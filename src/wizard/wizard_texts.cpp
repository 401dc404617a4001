/*
 * Looks texts up in the current language table and fills their "%s" placeholders in order.
 */
#include "wizard/wizard_texts.h"

#include "core/application.h"
#include "lang/language_table.h"

namespace XDR {

std::string XText(uint32_t id) { return XLumen::XLg()->GetText(id); }

QString XQFormat(QString text, std::initializer_list<QString> arguments) {
  qsizetype from = 0;
  for (const QString& a : arguments) {
    // The search starts after the last inserted argument: XQFormat("%s of %s", {"%s", "B"}) gives
    // "%s of B". Surplus arguments are dropped.
    const qsizetype at = text.indexOf("%s", from);
    if (at < 0) break;
    text.replace(at, 2, a);
    from = at + a.size();
  }
  return text;
}

QString XQTitle() { return QString::fromStdString(XCore::XApplicationTitle()); }

}  // namespace XDR
