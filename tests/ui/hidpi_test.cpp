// The about dialog on a screen of 144 pixels per inch shows the 48-pixel product picture, drawn
// sharp for the screen's pixel ratio.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "core/application.h"
#include "lang/language_table.h"
#include "lang_data.h"
#include "platform/stream.h"
#include "ui/about_dialog.h"
#include "ui/screen_metrics.h"
#include "ui_fixture.h"

using namespace XLumen;

TEST(AboutDialogHighResolution, Shows48PixelPicture) {
  ASSERT_NEAR(XPixelsPerInch(), 144.0, 0.5);
  auto* about = XCore::XCreate<TXAboutDialog>(nullptr);
  XLumenTest::WhenModal([](QWidget* w) {
    auto* f = qobject_cast<TXAboutFrm*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->PictureName, "Application48");
    const QPixmap pm = f->ProductFrame->ProgramIcon->pixmap();
    EXPECT_EQ(pm.width(), 72);  // 48 design pixels at a ratio of 1.5
    EXPECT_EQ(f->ProductFrame->ProgramIcon->width(), 32);  // in the frame's 32-pixel place
    f->done(1);
  });
  EXPECT_EQ(about->ExecuteResult(), 1);
  XCore::XFree(about);
}

TEST(AboutDialogHighResolution, PictureNameByResolution) {
  EXPECT_EQ(XProductPictureName(96), "Application32");
  EXPECT_EQ(XProductPictureName(120), "Application48");
  EXPECT_EQ(XProductPictureName(192), "Application48");
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "1.5", 1);
  QApplication app(argc, argv);
  XCore::XCoreApp();
  const TXLangBlob blob = UndeleteEnglish();
  XPlatform::TBytesStream s(blob.Data, blob.Size);
  TXLanguageOffer offer;
  if (!offer.AddLanguage(&s) || !offer.SelectCurrent()) return 3;
  testing::InitGoogleTest(&argc, argv);
  const int r = RUN_ALL_TESTS();
  XCore::XFreeCoreApp();
  return r;
}
