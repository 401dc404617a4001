#include "wizard/wizard_texts.h"

#include "core/application.h"
#include "lang/language_table.h"

namespace XDR {

std::string XText(uint32_t id) { return XLumen::XLg()->GetText(id); }

QString XQTextFormat(uint32_t id, const QString& argument) {
  QString t = XQText(id);
  const int at = t.indexOf("%s");
  return at < 0 ? t : t.replace(at, 2, argument);
}

QString XQTitle() { return QString::fromStdString(XCore::XApplicationTitle()); }

}  // namespace XDR
