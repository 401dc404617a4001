/*
 * Builds the name=value lines sent with network requests: the shared identity, the screen size and
 * the language fields, each writer adding them in a fixed order.
 */
#include "net/request_params.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/application.h"
#include "lang/language_table.h"
#include "lang/user_locale.h"

namespace XNet {

TXNetIdentity& XNetIdentity() {
  static TXNetIdentity identity;
  return identity;
}

TXScreenSize PrimaryScreenSize() {
  // Without a GUI application or a primary screen the size stays 0x0, which the ratio digit turns
  // into "0".
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QSize size = screen->size();
  return {size.width(), size.height()};
}

std::string ScreenSizeText(TXScreenSize s) { return std::to_string(s.Width) + "x" + std::to_string(s.Height); }

std::string ScreenRatioDigit(TXScreenSize s) {
  if (s.Width <= 0 || s.Height <= 0) return "0";
  // Only the first decimal of width/height survives. 1920x1080 gives 19200/1080 = 17, so digit 7;
  // 1280x1024 gives 12, so digit 2.
  const long long tenths = (static_cast<long long>(s.Width) * 10 / s.Height) % 10;
  return std::to_string(tenths);
}

void TXCustomHTTPParamsWriter::Add(std::vector<std::string>& lines, const std::string& name, const std::string& value) {
  lines.push_back(name + "=" + value);
}

void TXCustomHTTPParamsWriter::AddLanguage(std::vector<std::string>& lines) {
  XLumen::TXLg* lg = XLumen::XLg();
  const XCore::TXAPLocale& loc = XCore::XAPLocale();
  // With no language object, "lg" falls back to the default language id as four hex digits and
  // "lgiso" is sent empty.
  Add(lines, "lg", lg ? lg->GetLanguageCode() : XCore::TXAPLocale::Hex4(XLumen::kDefaultLgID));
  Add(lines, "lgiso", lg ? lg->GetText(2) : std::string());
  Add(lines, "loc", loc.LocaleIDHex());
  Add(lines, "locp", loc.PrimaryHex());
  Add(lines, "lociso", loc.ISOName());
}

void TXPostParamsStringsWriter::Write(std::vector<std::string>& lines) const {
  Add(lines, "app", XNetIdentity().AppCode);
  Add(lines, "release", XNetIdentity().ReleaseCode);
  Add(lines, "cgi", Cgi);
  AddLanguage(lines);
}

void TXPostParamsWriter::Write(std::vector<std::string>& lines) const {
  Add(lines, "app", XNetIdentity().AppCode);
  Add(lines, "release", XNetIdentity().ReleaseCode);
  Add(lines, "ids", Ids);
  Add(lines, "scr", ScreenSizeText(Screen));
  Add(lines, "scrr", ScreenRatioDigit(Screen));
  AddLanguage(lines);
  const std::string& v = XNetIdentity().Version;
  // An empty identity version falls back to the program's own version. idw is left out entirely
  // when it is empty, rather than sent blank.
  Add(lines, "version", v.empty() ? XCore::TXAPVersion::Program().ToString() : v);
  if (!Idw.empty()) Add(lines, "idw", Idw);
}

}  // namespace XNet
