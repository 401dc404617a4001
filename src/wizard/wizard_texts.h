// Texts of the wizard's windows, looked up by identifier in the current language table.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace XDR {

std::string XText(uint32_t id);
inline QString XQText(uint32_t id) { return QString::fromStdString(XText(id)); }
// A text with "%s" filled in by one argument.
QString XQTextFormat(uint32_t id, const QString& argument);
// The application's title ("Belvanta Quorvin Undelete" once the program set it).
QString XQTitle();

}  // namespace XDR
