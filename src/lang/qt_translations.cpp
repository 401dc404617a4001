/*
 * Turns a language identifier into an ISO language code through the locale tables and swaps Qt's
 * qtbase translator for that language. The installed translator lives in a function-local static,
 * so each call first removes and frees the previous one before looking up the new one.
 */
#include "lang/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#include "lang/user_locale.h"

namespace XLumen {

std::string XQtLanguageOf(int64_t lgID) {
  if (lgID <= 0 || lgID > 0xFFFF) return {};
  const auto id = static_cast<uint16_t>(lgID);
  std::string language = XCore::TXAPLocale::ISOLanguageOf(id);
  // A primary language alone (9): its default sublanguage.
  if (language.empty() && id < 0x400) language = XCore::TXAPLocale::ISOLanguageOf(static_cast<uint16_t>(id | 0x400));
  return language;
}

bool XLoadQtTranslations(int64_t lgID) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const std::string language = XQtLanguageOf(lgID);
  // Returning here, or when load fails below, leaves no translator installed at all, since the old
  // one was already removed above.
  if (language.empty() || language == "en" || !QCoreApplication::instance()) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QString::fromStdString("qtbase_" + language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace XLumen
