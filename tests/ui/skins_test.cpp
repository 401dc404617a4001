#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QStyleOptionButton>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "core/gears.h"
#include "ui/labels.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"
#include "ui/standard_pictures.h"

using namespace XLumen;
using namespace XCore;

namespace {

struct SkinEvents {
  int Count = 0;
  void Watch(IXObservable* o) {
    o->AddObserver(TXSkinChangedAspect::StaticClass(),
                   TXNotificationMethod::Bind(this, [this](IXNotification*) { ++Count; }));
  }
};

QPalette DarkDesktop() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x30));
  p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
  p.setColor(QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
  return p;
}

}  // namespace

TEST(Skins, SelectingSwitchesTheStyleAndRaisesTheAspect) {
  TXAPSkinEngine* engine = XSkinEngine();
  ASSERT_EQ(engine->Current(), engine->DefaultSkin());
  EXPECT_EQ(engine->DefaultSkin()->StyleName(), "Windows");
  EXPECT_EQ(engine->DefaultSkin()->SkinName(), "Windows");
  SkinEvents events;
  events.Watch(engine->Observable());

  ASSERT_TRUE(engine->Select(kAuricGoldSkin));
  EXPECT_EQ(events.Count, 1);
  EXPECT_EQ(engine->Current()->StyleName(), kAuricGoldSkin);
  EXPECT_EQ(QApplication::style()->objectName(), kAuricGoldSkin);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), XAuricGoldPalette(XDesktopPalette()).color(QPalette::Window));
  TXSkin* gold = engine->Current();
  EXPECT_EQ(engine->Find(kAuricGoldSkin), gold);
  EXPECT_EQ(engine->Find("no such skin"), gold);  // the current one

  ASSERT_TRUE(engine->Select("windows"));  // letter case ignored
  EXPECT_EQ(engine->Current(), engine->DefaultSkin());
  EXPECT_EQ(events.Count, 2);
  auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
  EXPECT_EQ((proxy ? proxy->baseStyle() : QApplication::style())->name().toLower(), "fusion");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), XDesktopPalette().color(QPalette::Window));

  ASSERT_TRUE(engine->Select(kAuricGoldSkin));  // the registered skin again, not a new one
  EXPECT_EQ(engine->Current(), gold);
  EXPECT_FALSE(engine->Select("NoSuchStyle"));
  EXPECT_EQ(engine->Current(), gold);
  EXPECT_EQ(events.Count, 3);

  // A platform style by its Qt key becomes a registered skin.
  const size_t before = engine->Skins().size();
  ASSERT_TRUE(engine->Select("Fusion"));
  EXPECT_EQ(engine->Skins().size(), before + 1);
  EXPECT_EQ(engine->Current()->StyleName(), "Fusion");
  ASSERT_TRUE(engine->Select(kWindowsSkin));
  engine->Observable()->RemoveObserverObject(&events);
}

TEST(Skins, ChangingASkinOrAControlSkinRaisesTheAspect) {
  TXSkin* skin = XSkinEngine()->DefaultSkin();
  SkinEvents events;
  events.Watch(skin->Observable());
  skin->SetSkinName("Windows");
  EXPECT_EQ(events.Count, 1);
  skin->Observable()->RemoveObserverObject(&events);

  TXLabel label;
  SkinEvents labelEvents;
  labelEvents.Watch(label.Skin());
  label.Skin()->SetStyleName(kWindowsSkin);
  EXPECT_EQ(labelEvents.Count, 1);
  EXPECT_EQ(label.Skin()->Skin(), skin);
}

// Text stays readable (WCAG AA, 4.5:1) in both skins on light and dark desktops.
TEST(Skins, TextContrastMeetsAAOnLightAndDarkDesktops) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const QPalette light = fusion->standardPalette();
  const QPalette dark = DarkDesktop();
  ASSERT_FALSE(XIsDarkPalette(light));
  ASSERT_TRUE(XIsDarkPalette(dark));
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::WindowText, QPalette::Window},   {QPalette::Text, QPalette::Base},
      {QPalette::ButtonText, QPalette::Button},   {QPalette::HighlightedText, QPalette::Highlight},
      {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::Link, QPalette::Base},
      {QPalette::Link, QPalette::Window},         {QPalette::PlaceholderText, QPalette::Base}};
  for (const QPalette& desktop : {light, dark}) {
    const QPalette gold = XAuricGoldPalette(desktop);
    EXPECT_EQ(XIsDarkPalette(gold), XIsDarkPalette(desktop));
    for (auto [fg, bg] : pairs)
      EXPECT_GE(XContrastRatio(gold.color(fg), gold.color(bg)), 4.5)
          << "dark " << XIsDarkPalette(desktop) << " roles " << fg << "/" << bg;
    auto* skin = XCreate<TXStyleSkin>(nullptr);
    skin->SetStyleName(kAuricGoldSkin);
    XSetDesktopPalette(desktop);
    EXPECT_GE(XContrastRatio(skin->HeaderTextColor(), skin->HeaderColor()), 4.5);
    XFree(skin);
    // Links under the plain skin: the link font's blue where it reads, else the desktop's link colour.
    EXPECT_GE(XContrastRatio(XLinkColor(desktop), desktop.color(QPalette::Window)), 4.5);
  }
  XSetDesktopPalette(light);
  EXPECT_EQ(XLinkColor(light), QColor(0, 102, 204));
  EXPECT_DOUBLE_EQ(XContrastRatio(Qt::black, Qt::white), 21.0);
}

// A check box the user must tick (the exit question's) has to be seen: its box stands out from
// the window at least 3:1 in both skins, on light and dark desktops.
TEST(Skins, CheckBoxesStandOutOnLightAndDarkDesktops) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const QPalette light = fusion->standardPalette();
  for (const char* name : {kAuricGoldSkin, kWindowsSkin})
    for (const QPalette& desktop : {light, DarkDesktop()}) {
      SCOPED_TRACE(std::string(name) + (XIsDarkPalette(desktop) ? " dark" : " light"));
      XSetDesktopPalette(desktop);
      ASSERT_TRUE(XSkinEngine()->Select(name));
      QCheckBox box(QStringLiteral("Do not ask me again"));
      box.resize(box.sizeHint());
      const QImage picture = box.grab().toImage();
      QStyleOptionButton opt;
      opt.initFrom(&box);
      const QRect mark = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, &box);
      const QColor window = box.palette().color(QPalette::Window);
      double best = 1;
      for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
          if (picture.rect().contains(x, y)) best = std::max(best, XContrastRatio(picture.pixelColor(x, y), window));
      EXPECT_GE(best, 3.0);
    }
  XSetDesktopPalette(light);
  XSkinEngine()->Select(kWindowsSkin);
}

TEST(Fonts, TheTenFontsAndTheCalibriRule) {
  QFont segoe("Segoe UI", 9), caption("Segoe UI", 9);
  TXStdFonts f = XMakeStdFonts(segoe, caption, QColor(0, 0, 255), {"Calibri", "Segoe UI"});
  EXPECT_EQ(f[sfMessageSmaller - 1].Font.pointSize(), 8);
  EXPECT_EQ(f[sfMessage10 - 1].Font.pointSize(), 10);
  EXPECT_TRUE(f[sfBold - 1].Font.bold());
  EXPECT_TRUE(f[sfTitle - 1].Font.bold());
  EXPECT_EQ(f[sfTitle - 1].Font.pointSize(), 10);
  EXPECT_EQ(f[sfHot - 1].Font.pointSize(), 12);
  EXPECT_EQ(f[sfHot - 1].Color, QColor(0, 0, 255));
  EXPECT_EQ(f[sfLink - 1].Color, QColor(0, 102, 204));
  EXPECT_EQ(f[sfLinkLight - 1].Color, QColor(51, 153, 255));
  EXPECT_TRUE(f[sfLinkLight - 1].Font.underline());
  EXPECT_EQ(f[sfCaption - 1].Font.family(), "Segoe UI");
  EXPECT_EQ(f[sfCaptionCalibri - 1].Font.family(), "Calibri");
  // No Calibri installed, or a desktop font that is not Segoe: the caption font stays.
  EXPECT_EQ(XMakeStdFonts(segoe, caption, {}, {"Segoe UI"})[sfCaptionCalibri - 1].Font.family(), "Segoe UI");
  QFont dejavu("DejaVu Sans", 9);
  EXPECT_EQ(XMakeStdFonts(dejavu, dejavu, {}, {"Calibri"})[sfCaptionCalibri - 1].Font.family(), "DejaVu Sans");
}

TEST(Pictures, StandardPicturesAtEverySizeAndScale) {
  for (int id = xiApplication; id <= xiInformation; ++id)
    for (int size : kPictureSizes)
      for (double dpr : {1.0, 2.0}) {
        const QPixmap pm = XStandardPicture(id, size, dpr);
        ASSERT_FALSE(pm.isNull()) << id;
        EXPECT_EQ(pm.width(), static_cast<int>(size * dpr));
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), dpr);
        const QImage img = pm.toImage();
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << id;                      // transparent corner
        EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() * 3 / 4).alpha(), 255) << id;  // drawn body
      }
  EXPECT_TRUE(XStandardPicture(32517, 32).isNull());
  EXPECT_EQ(XApplicationPicture("Application48").width(), 48);
  EXPECT_TRUE(XApplicationPicture("Application20").isNull());
  EXPECT_TRUE(XIconPicture(TXIcon("no_such_picture"), 32).isNull());
  EXPECT_TRUE(XIconPicture(TXIcon(), 32).isNull());
}
