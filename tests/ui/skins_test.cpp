/*
 * Checks the skin engine and the colours, fonts and pictures the UI draws with. Selecting a skin
 * through XSkinEngine swaps the application style and palette and notifies observers of
 * TXSkinChangedAspect, which SkinEvents counts. Tests that select a skin or set the desktop
 * palette restore kWindowsSkin and the light palette at the end, since the application style and
 * palette are shared by the whole process. Contrast tests draw Qt primitives into images with
 * styles from XCreateStyle and measure pixels with XContrastRatio against fixed thresholds: 4.5:1
 * for text and 3:1 for edges. The last tests check the standard font set and the standard pictures
 * at several sizes and pixel ratios.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "core/gears.h"
#include "core/text_helpers.h"
#include "ui/labels.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"
#include "ui/standard_pictures.h"

using namespace XLumen;
using namespace XCore;

namespace {

// Counts skin-changed notifications; the engine and skin tests remove it with RemoveObserverObject
// before it goes out of scope.
struct SkinEvents {
  int Count = 0;
  void Watch(IXObservable* o) {
    o->AddObserver(TXSkinChangedAspect::StaticClass(),
                   TXNotificationMethod::Bind(this, [this](IXNotification*) { ++Count; }));
  }
};

// A hand-built dark desktop with light text on near-black window and base and a light blue link,
// for cases where XIsDarkPalette must report dark.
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

  // Each successful Select raises the aspect once, so gold, Windows and gold again give a count of
  // 3; the failed Select below neither raises it nor changes the current skin.
  ASSERT_TRUE(engine->Select(kAuricGoldSkin));
  EXPECT_EQ(events.Count, 1);
  EXPECT_EQ(engine->Current()->StyleName(), kAuricGoldSkin);
  EXPECT_EQ(QApplication::style()->objectName(), kAuricGoldSkin);
  // The gold palette is derived from the desktop palette, so it is compared with XAuricGoldPalette
  // applied to XDesktopPalette.
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), XAuricGoldPalette(XDesktopPalette()).color(QPalette::Window));
  TXSkin* gold = engine->Current();
  EXPECT_EQ(engine->Find(kAuricGoldSkin), gold);
  EXPECT_EQ(engine->Find("no such skin"), gold);  // the current one

  ASSERT_TRUE(engine->Select("windows"));  // letter case ignored
  EXPECT_EQ(engine->Current(), engine->DefaultSkin());
  EXPECT_EQ(events.Count, 2);
  // The plain skin is Fusion underneath (its own edges drawn over); settings keep the skin name.
  EXPECT_EQ(QApplication::style()->objectName(), kWindowsSkin);
  auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
  // The assertion stops the test before baseStyle would be called on a null proxy.
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), XDesktopPalette().color(QPalette::Window));

  ASSERT_TRUE(engine->Select(kAuricGoldSkin));  // the registered skin again, not a new one
  EXPECT_EQ(engine->Current(), gold);
  EXPECT_FALSE(engine->Select("NoSuchStyle"));
  EXPECT_EQ(engine->Current(), gold);
  EXPECT_EQ(events.Count, 3);

  // A platform style by its Qt key becomes a registered skin.
  const size_t before = engine->Skins().size();
  // A QStyleFactory key with no skin yet registers one, growing Skins() by one; Windows is then
  // selected again so later tests start from the default.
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
  // The default skin already reports "Windows", yet setting the same name still raises the aspect
  // once.
  skin->SetSkinName("Windows");
  EXPECT_EQ(events.Count, 1);
  skin->Observable()->RemoveObserverObject(&events);

  TXLabel label;
  SkinEvents labelEvents;
  labelEvents.Watch(label.Skin());
  // A control's skin holder resolves the style name to the registered default skin and raises the
  // aspect on its own observable.
  label.Skin()->SetStyleName(kWindowsSkin);
  EXPECT_EQ(labelEvents.Count, 1);
  EXPECT_EQ(label.Skin()->Skin(), skin);
}

namespace {
// Declared ahead because the contrast test uses it before its definition below.
QPalette ThemeDarkDesktop();
}

// Text stays readable (WCAG AA, 4.5:1) in both skins on light and dark desktops.
TEST(Skins, TextContrastMeetsAAOnLightAndDarkDesktops) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const QPalette light = fusion->standardPalette();
  const QPalette dark = DarkDesktop();
  ASSERT_FALSE(XIsDarkPalette(light));
  ASSERT_TRUE(XIsDarkPalette(dark));
  // Foreground and background role pairs that must reach 4.5:1 in the gold palette.
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::WindowText, QPalette::Window},   {QPalette::Text, QPalette::Base},
      {QPalette::ButtonText, QPalette::Button},   {QPalette::HighlightedText, QPalette::Highlight},
      {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::Link, QPalette::Base},
      {QPalette::Link, QPalette::Window},         {QPalette::PlaceholderText, QPalette::Base}};
  for (const QPalette& desktop : {light, dark}) {
    const QPalette gold = XAuricGoldPalette(desktop);
    // The gold palette keeps the desktop's light or dark character.
    EXPECT_EQ(XIsDarkPalette(gold), XIsDarkPalette(desktop));
    for (auto [fg, bg] : pairs)
      EXPECT_GE(XContrastRatio(gold.color(fg), gold.color(bg)), 4.5)
          << "dark " << XIsDarkPalette(desktop) << " roles " << fg << "/" << bg;
    auto* skin = XCreate<TXStyleSkin>(nullptr);
    skin->SetStyleName(kAuricGoldSkin);
    // The desktop palette is set before the header colours are read, so they are checked against
    // this desktop.
    XSetDesktopPalette(desktop);
    EXPECT_GE(XContrastRatio(skin->HeaderTextColor(), skin->HeaderColor()), 4.5);
    XFree(skin);
    // Links under the plain skin: the link font's blue where it reads, else the desktop's link colour.
    EXPECT_GE(XContrastRatio(XLinkColor(desktop), desktop.color(QPalette::Window)), 4.5);
  }
  // The plain skin lifts a desktop link colour that does not read on its windows, and keeps one that does.
  QPalette adwaitaDark = ThemeDarkDesktop();
  // A mid-blue link on the theme-made dark desktop; the plain skin's Palette must bring it to
  // 4.5:1 on both Window and Base.
  adwaitaDark.setColor(QPalette::Link, QColor(0x30, 0x8c, 0xc6));
  auto* plain = XCreate<TXStyleSkin>(nullptr);
  plain->SetStyleName(kWindowsSkin);
  for (const QPalette& desktop : {light, dark, adwaitaDark}) {
    const QPalette p = plain->Palette(desktop);
    for (QPalette::ColorRole bg : {QPalette::Window, QPalette::Base})
      EXPECT_GE(XContrastRatio(p.color(QPalette::Link), p.color(bg)), 4.5) << "dark " << XIsDarkPalette(desktop);
  }
  // On the light desktop the link already reads, so Palette returns it unchanged.
  EXPECT_EQ(plain->Palette(light).color(QPalette::Link), light.color(QPalette::Link));
  XFree(plain);
  XSetDesktopPalette(light);
  // On a light desktop XLinkColor is the link font's blue, rgb(0, 102, 204); black on white checks
  // the ratio's top value of 21.
  EXPECT_EQ(XLinkColor(light), QColor(0, 102, 204));
  EXPECT_DOUBLE_EQ(XContrastRatio(Qt::black, Qt::white), 21.0);
}

namespace {

// The wizard's dark desktop: a theme's palette made from its button and window colours.
QPalette ThemeDarkDesktop() {
  // QPalette(button, window) derives the other roles from these two colours; base, the text roles
  // and the highlight are then set explicitly.
  QPalette p(QColor(52, 52, 58), QColor(40, 40, 44));
  p.setColor(QPalette::Base, QColor(28, 28, 30));
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(r, QColor(230, 230, 230));
  p.setColor(QPalette::Highlight, QColor(42, 110, 190));
  return p;
}

// The strongest contrast against bg on each side of what was drawn: within two pixels of the
// edge of the drawn area, along the middle third of the side (clear of corners and of the tick).
double WeakestEdge(const QImage& img, const QColor& bg) {
  // drawn grows to the bounding box of every pixel that differs from bg.
  QRect drawn;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) != bg) drawn |= QRect(x, y, 1, 1);
  // A drawn area this small has no usable middle third, so it scores 1.0, the lowest ratio, and
  // the case fails.
  if (drawn.width() < 6 || drawn.height() < 6) return 1.0;
  // best(vertical, far) walks the middle third of one side, two pixels deep, and keeps the highest
  // contrast; on a 24-pixel side, along runs from 8 to 15.
  auto best = [&](bool vertical, bool far) {
    double m = 1.0;
    const int len = vertical ? drawn.height() : drawn.width();
    for (int along = len / 3; along < len - len / 3; ++along)
      for (int depth = 0; depth < 2; ++depth) {
        const int x = vertical ? (far ? drawn.right() - depth : drawn.left() + depth) : drawn.left() + along;
        const int y = vertical ? drawn.top() + along : (far ? drawn.bottom() - depth : drawn.top() + depth);
        m = std::max(m, XContrastRatio(img.pixelColor(x, y), bg));
      }
    return m;
  };
  // The weakest of the four sides is returned, so a single faint side fails the case.
  return std::min({best(true, false), best(true, true), best(false, false), best(false, true)});
}

}  // namespace

// Edges of indicators, frames and focus rectangles stand 3:1 against their background in both skins
// on light, dark and theme-made dark desktops (plain Fusion draws them nearly black on black).
TEST(Skins, ControlEdgesStandOutOnLightAndDarkPalettes) {
  enum Kind { Check, Radio, ItemCheck, ItemCheckSelected, GroupFrame, ListFrame, FocusRect };
  struct Case {
    const char* Name;
    Kind What;
    QStyle::State State;
  };
  // Disabled cases carry State_Off without State_Enabled, which also selects the Disabled colour
  // group below.
  const QStyle::State on = QStyle::State_Enabled | QStyle::State_On, off = QStyle::State_Enabled | QStyle::State_Off;
  const Case cases[] = {
      {"check box", Check, off},          {"ticked check box", Check, on},
      {"disabled check box", Check, QStyle::State_Off},
      {"radio button", Radio, off},       {"chosen radio button", Radio, on},
      {"disabled radio button", Radio, QStyle::State_Off},
      {"list check box", ItemCheck, off}, {"ticked list check box", ItemCheck, on},
      {"selected list check box", ItemCheckSelected, off | QStyle::State_Selected},
      {"group box", GroupFrame, QStyle::State_Enabled}, {"list frame", ListFrame, QStyle::State_Enabled},
      {"focus", FocusRect, QStyle::State_Enabled | QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus}};
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const std::pair<const char*, QPalette> desktops[] = {
      {"light", fusion->standardPalette()}, {"dark", DarkDesktop()}, {"theme dark", ThemeDarkDesktop()}};
  for (const char* skinName : {kWindowsSkin, kAuricGoldSkin})
    for (const auto& [desktopName, desktop] : desktops) {
      std::unique_ptr<QStyle> style(XCreateStyle(skinName));
      ASSERT_TRUE(style);
      // Only the gold skin recolours the desktop palette; the plain skin draws with it unchanged.
      const QPalette pal = XSameText(skinName, kAuricGoldSkin) ? XAuricGoldPalette(desktop) : desktop;
      for (const Case& c : cases) {
        // Frames get an 80 x 60 canvas; indicators get 24 x 24, with the indicator at 4,4 and
        // sized by the style's pixel metric.
        const QSize size = c.What == GroupFrame || c.What == ListFrame ? QSize(80, 60) : QSize(24, 24);
        QStyle::PrimitiveElement pe = QStyle::PE_IndicatorCheckBox;
        QColor bg = pal.color(QPalette::Window);
        QStyleOptionViewItem item;
        QStyleOptionButton button;
        QStyleOptionFrame frame;
        QStyleOptionFocusRect focus;
        QStyleOption* opt = &button;
        switch (c.What) {
          case Check: break;
          case Radio: pe = QStyle::PE_IndicatorRadioButton; break;
          case ItemCheck:
          case ItemCheckSelected:
            pe = QStyle::PE_IndicatorItemViewItemCheck;
            // An item check mark sits on Base, or on Highlight when its row is selected, so bg
            // follows that.
            bg = pal.color(c.What == ItemCheck ? QPalette::Base : QPalette::Highlight);
            opt = &item;
            break;
          case GroupFrame: pe = QStyle::PE_FrameGroupBox; opt = &frame; break;
          case ListFrame: pe = QStyle::PE_Frame; opt = &frame; break;
          case FocusRect: pe = QStyle::PE_FrameFocusRect; opt = &focus; break;
        }
        opt->palette = pal;
        opt->palette.setCurrentColorGroup(c.State & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled);
        opt->state = c.State;
        opt->fontMetrics = QFontMetrics(QApplication::font());
        const int side = style->pixelMetric(c.What == Radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
        // A width of 24 marks the indicator cases; frames take the canvas inset by 4 on each side.
        opt->rect = size.width() == 24 ? QRect(4, 4, side, side) : QRect(QPoint(4, 4), size - QSize(8, 8));
        QImage img(size, QImage::Format_RGB32);
        img.fill(bg);
        {
          // The painter is scoped so that it finishes before the image is read.
          QPainter p(&img);
          style->drawPrimitive(pe, opt, &p, nullptr);
        }
        EXPECT_GE(WeakestEdge(img, bg), 3.0) << skinName << ", " << desktopName << " desktop: " << c.Name;
      }
    }
}

// The scroll bar's handle shows against its groove.
TEST(Skins, ScrollBarHandleStandsOutFromItsGroove) {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  for (const char* skinName : {kWindowsSkin, kAuricGoldSkin})
    for (const QPalette& desktop : {fusion->standardPalette(), ThemeDarkDesktop()}) {
      std::unique_ptr<QStyle> style(XCreateStyle(skinName));
      QStyleOptionSlider bar;
      bar.palette = XSameText(skinName, kAuricGoldSkin) ? XAuricGoldPalette(desktop) : desktop;
      bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
      bar.orientation = Qt::Horizontal;
      // A 240-wide bar with range 0..100, page 20 and position 50 puts the handle in the middle of
      // the groove.
      bar.rect = QRect(0, 0, 240, style->pixelMetric(QStyle::PM_ScrollBarExtent));
      bar.minimum = 0;
      bar.maximum = 100;
      bar.pageStep = 20;
      bar.sliderPosition = bar.sliderValue = 50;
      bar.subControls = QStyle::SC_All;
      QImage img(bar.rect.size(), QImage::Format_RGB32);
      img.fill(Qt::magenta);
      {
        QPainter p(&img);
        style->drawComplexControl(QStyle::CC_ScrollBar, &bar, &p, nullptr);
      }
      const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider, nullptr);
      ASSERT_GT(handle.width(), 10);
      const int y = handle.center().y();
      for (int edgeX : {handle.left(), handle.right()}) {
        // The groove colour is sampled 3 pixels outside each handle edge, and the edge passes when
        // any of the three pixels around it reaches 3:1 against that sample.
        const int outside = edgeX == handle.left() ? edgeX - 3 : edgeX + 3;
        const QColor groove = img.pixelColor(outside, y);
        double m = 1.0;
        for (int x = edgeX - 1; x <= edgeX + 1; ++x) m = std::max(m, XContrastRatio(img.pixelColor(x, y), groove));
        EXPECT_GE(m, 3.0) << skinName << " dark " << XIsDarkPalette(desktop) << " edge at " << edgeX;
      }
    }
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
      // The box is grabbed as the selected skin renders it, and the whole indicator rectangle is
      // searched for its highest contrast with the window colour.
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
  // Desktop palette and skin are restored for the tests that follow.
  XSetDesktopPalette(light);
  XSkinEngine()->Select(kWindowsSkin);
}

TEST(Fonts, TheTenFontsAndTheCalibriRule) {
  QFont segoe("Segoe UI", 9), caption("Segoe UI", 9);
  // The list gives the installed families; f is indexed by font id minus one.
  TXStdFonts f = XMakeStdFonts(segoe, caption, QColor(0, 0, 255), {"Calibri", "Segoe UI"});
  // From a 9-point base: the smaller message font is 8, Message10 and Title are 10, and Hot is 12.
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
  // The alternate caption family is used only when it is installed and the desktop font is the
  // expected one; otherwise that slot keeps the caption font's family.
  EXPECT_EQ(XMakeStdFonts(dejavu, dejavu, {}, {"Calibri"})[sfCaptionCalibri - 1].Font.family(), "DejaVu Sans");
}

TEST(Pictures, StandardPicturesAtEverySizeAndScale) {
  // Ids from xiApplication to xiInformation are treated as one contiguous range.
  for (int id = xiApplication; id <= xiInformation; ++id)
    for (int size : kPictureSizes)
      for (double dpr : {1.0, 2.0}) {
        const QPixmap pm = XStandardPicture(id, size, dpr);
        ASSERT_FALSE(pm.isNull()) << id;
        // Device width is size times ratio: 32 at 2.0 gives 64, and devicePixelRatio makes it lay
        // out at 32.
        EXPECT_EQ(pm.width(), static_cast<int>(size * dpr));
        EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), dpr);
        const QImage img = pm.toImage();
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << id;                      // transparent corner
        EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() * 3 / 4).alpha(), 255) << id;  // drawn body
      }
  // An id outside the standard set gives a null pixmap.
  EXPECT_TRUE(XStandardPicture(32517, 32).isNull());
  EXPECT_EQ(XApplicationPicture("Application48").width(), 48);
  // Only known application picture names load; Application48 is 48 wide and an unknown name is
  // null.
  EXPECT_TRUE(XApplicationPicture("Application20").isNull());
  EXPECT_TRUE(XIconPicture(TXIcon("no_such_picture"), 32).isNull());
  // Both an unknown name and a default TXIcon give a null pixmap.
  EXPECT_TRUE(XIconPicture(TXIcon(), 32).isNull());
}
