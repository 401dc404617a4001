// The network dialog tests run in one QApplication on the offscreen platform, with the program's
// built-in English texts loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "core/application.h"
#include "lang/language_table.h"
#include "lang_data.h"
#include "platform/stream.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  XCore::XSetApplicationTitle("Belvanta Quorvin Undelete");
  XCore::XCoreApp();
  const XLumen::TXLangBlob blob = XLumen::UndeleteEnglish();
  XPlatform::TBytesStream s(blob.Data, blob.Size);
  XLumen::TXLanguageOffer offer;
  if (!offer.AddLanguage(&s) || !offer.SelectCurrent()) return 3;
  testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  XCore::XFreeCoreApp();
  return r;
}
