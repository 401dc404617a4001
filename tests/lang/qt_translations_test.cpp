/*
 * Checks that program language ids map to Qt language codes, and that XLoadQtTranslations installs
 * and removes Qt's own translations. The effect is seen through Qt's text for the standard Cancel
 * button. App creates the single QCoreApplication that the translation calls run under. The second
 * test is skipped when Qt's Croatian translation file is not installed.
 */
#include "lang/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

// Creates the QCoreApplication on the first call; argc and argv are static because Qt refers to
// them for the whole life of the application.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "qt_translations_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Asks Qt's installed translators for "Cancel" in the QPlatformTheme context, so the answer
// changes when Qt's Croatian texts are loaded.
QString Cancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

}  // namespace

TEST(QtTranslations, LanguageIdentifiersMapToQtLanguages) {
  // Both a full locale id and a bare primary id map to a code: 0x041A gives hr and 9 gives en.
  EXPECT_EQ(XLumen::XQtLanguageOf(0x041A), "hr");
  EXPECT_EQ(XLumen::XQtLanguageOf(9), "en");
  EXPECT_EQ(XLumen::XQtLanguageOf(0x0407), "de");
  // Zero and an id wider than 16 bits have no Qt language.
  EXPECT_EQ(XLumen::XQtLanguageOf(0), "");
  EXPECT_EQ(XLumen::XQtLanguageOf(0x12345), "");
}

TEST(QtTranslations, StandardButtonsFollowTheLanguageAndBack) {
  App();
  const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_hr.qm";
  // When Qt's Croatian translation file is absent, the test is skipped rather than failed.
  if (!QFileInfo::exists(qm)) GTEST_SKIP() << qm.toStdString() << " is missing (qt6-translations-l10n)";
  ASSERT_EQ(Cancel(), "Cancel");
  // Returns true once the Croatian texts are installed.
  EXPECT_TRUE(XLumen::XLoadQtTranslations(0x041A));
  EXPECT_EQ(Cancel(), "Odustani");
  // Switching to English removes the Croatian texts again, and an unknown language changes nothing.
  EXPECT_FALSE(XLumen::XLoadQtTranslations(9));
  EXPECT_EQ(Cancel(), "Cancel");
  EXPECT_FALSE(XLumen::XLoadQtTranslations(0x7F7F));
  EXPECT_EQ(Cancel(), "Cancel");
}
