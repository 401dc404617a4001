// Texts of the wizard's windows, looked up by identifier in the current language table.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace XDR {

std::string XText(uint32_t id);
inline QString XQText(uint32_t id) { return QString::fromStdString(XText(id)); }
// A text with each "%s" filled in by the next argument, in order; text put in is never searched.
QString XQFormat(QString text, std::initializer_list<QString> arguments);
inline QString XQTextFormat(uint32_t id, std::initializer_list<QString> arguments) {
  return XQFormat(XQText(id), arguments);
}
inline QString XQTextFormat(uint32_t id, const QString& argument) { return XQTextFormat(id, {argument}); }
// The application's title ("Belvanta Quorvin Undelete" once the program set it).
QString XQTitle();

}  // namespace XDR
