/*
 * Supplies the program's skins. Two proxy styles over Fusion, the plain one and the gold one,
 * redraw control edges until they reach a set contrast, and the gold skin adds palettes for light
 * and dark desktops. Every colour derives from a desktop palette captured once, not from a palette
 * an earlier skin installed. A skin engine keeps the list of skins and the current one; selecting
 * a skin applies its style and palette to the QApplication and then notifies observers. Control
 * skins find their skin through the engine and send style and theme change events to their window.
 */
#include "ui/skins.h"

#include "core/publishing.h"
#include "core/text_helpers.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>

namespace XLumen {

using namespace XCore;

X_REGISTER_CLASS(TXSkinChangedAspect)
X_REGISTER_CLASS(TXSkin)
X_REGISTER_CLASS(TXStyleSkin)
X_REGISTER_CLASS(TXAPSkinEngine)
X_REGISTER_CLASS(TXControlSkin)

// --- colours -----------------------------------------------------------------------------------

namespace {
// The desktop palette stays empty until it is first read or set; a function-local static avoids
// any dependence on initialisation order.
std::optional<QPalette>& DesktopPaletteStore() {
  static std::optional<QPalette> p;
  return p;
}

// Converts an sRGB channel to linear light, the first step of WCAG relative luminance.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Relative luminance lies in 0..1, where black gives 0 and white gives 1.
double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

void SetAll(QPalette& p, QPalette::ColorRole role, const QColor& c) {
  // The colour is written into every colour group, so active, inactive and disabled start equal;
  // disabled roles are overridden afterwards where needed.
  p.setColor(QPalette::All, role, c);
}

struct Gold {
  // kLight and kDark are aggregate-initialised by position, so their values follow this field
  // order.
  QColor Window, WindowText, Base, AltBase, Text, Button, ButtonText, Highlight, HighlightText, Link, Visited,
      Tip, TipText, Placeholder, Disabled, Header, HeaderText, Accent;
};

// Light: ivory windows, dark brown text, gold buttons and a deep gold selection.
const Gold kLight{QColor(0xFB, 0xF6, 0xEA), QColor(0x2B, 0x21, 0x12), QColor(0xFF, 0xFF, 0xFF),
                  QColor(0xF7, 0xEE, 0xD8), QColor(0x1E, 0x1A, 0x12), QColor(0xF1, 0xDE, 0xA8),
                  QColor(0x2B, 0x21, 0x12), QColor(0x7A, 0x5A, 0x0E), QColor(0xFF, 0xFF, 0xFF),
                  QColor(0x7A, 0x4B, 0x00), QColor(0x6B, 0x3F, 0xA0), QColor(0xFF, 0xF4, 0xD0),
                  QColor(0x2B, 0x21, 0x12), QColor(0x6E, 0x63, 0x50), QColor(0x9A, 0x90, 0x7C),
                  QColor(0xD8, 0xB0, 0x3C), QColor(0x2B, 0x21, 0x12), QColor(0xB8, 0x86, 0x0B)};
// Dark: brown-black windows, parchment text, bright gold accents.
const Gold kDark{QColor(0x2A, 0x26, 0x20), QColor(0xF2, 0xE8, 0xD0), QColor(0x1F, 0x1C, 0x17),
                 QColor(0x2E, 0x29, 0x21), QColor(0xF2, 0xE8, 0xD0), QColor(0x45, 0x3A, 0x25),
                 QColor(0xF5, 0xE6, 0xBF), QColor(0xD4, 0xA7, 0x3A), QColor(0x1A, 0x14, 0x08),
                 QColor(0xF0, 0xC7, 0x5E), QColor(0xD9, 0xB8, 0xF0), QColor(0x3A, 0x33, 0x26),
                 QColor(0xF5, 0xE6, 0xBF), QColor(0xB8, 0xAD, 0x96), QColor(0x80, 0x78, 0x68),
                 QColor(0x6A, 0x52, 0x14), QColor(0xFF, 0xF3, 0xD6), QColor(0xD4, 0xA7, 0x3A)};

// A dark desktop (window lightness under 128) gets the dark set.
const Gold& GoldFor(const QPalette& desktop) { return XIsDarkPalette(desktop) ? kDark : kLight; }

// How far a control's edge must stand out from what is around it (WCAG's 3:1 for the parts of a
// control, with room for antialiased pixels): indicators a little more, frames and disabled
// indicators just enough.
constexpr double kIndicatorContrast = 4.0;
constexpr double kDisabledContrast = 3.5;
constexpr double kFrameContrast = 3.2;

// Each channel is interpolated in sRGB: t = 0 gives a, t = 1 gives b, 0.5 the midpoint; the result
// is always opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Fusion's own edge colour (the window colour made darker), which vanishes on dark windows and is
// faint on light ones.
QColor FusionOutline(const QPalette& p) { return p.color(QPalette::Window).darker(140); }

// Fusion's scroll bar groove: the button colour lifted the more the darker it is, less saturated.
QColor FusionGroove(const QPalette& p) {
  QColor c = p.color(QPalette::Button);
  // Example: a button grey of 60 is lightened to 100 + 20 = 120 %, while a grey of 180 or more
  // gets only 101 %, since the step never drops below 1.
  c = c.lighter(100 + std::max(1, (180 - qGray(c.rgb())) / 6));
  // Saturation is cut to three quarters before the final 5 % darkening.
  c.setHsv(c.hue(), c.saturation() * 3 / 4, c.value());
  return c.darker(105);
}

// Fusion takes every edge from the window colour, so on a dark desktop the frames of check boxes,
// radio buttons, group boxes and lists are as dark as what is around them. Both skins draw those
// edges again in a colour that reaches a set contrast against their background.
class SkinStyle : public QProxyStyle {
public:
  // Each skin wraps a fresh Fusion style, which the proxy takes ownership of; the object name
  // carries the skin's name.
  explicit SkinStyle(bool gold) : QProxyStyle(QStyleFactory::create("Fusion")), FGold(gold) {
    setObjectName(gold ? kAuricGoldSkin : kWindowsSkin);
  }

  QPalette standardPalette() const override {
    // Only the gold skin has its own standard palette, built from the captured desktop palette.
    return FGold ? XAuricGoldPalette(XDesktopPalette()) : QProxyStyle::standardPalette();
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    switch (pe) {
      case PE_PanelButtonCommand:
        // The plain skin falls through to the default call at the end, so only gold buttons are
        // painted here.
        if (!FGold) break;
        DrawGoldButton(opt, p);
        return;
      case PE_FrameFocusRect:
        DrawFocusRect(opt, p);
        return;
      case PE_IndicatorCheckBox:
        QProxyStyle::drawPrimitive(pe, opt, p, w);
        // Fusion draws the box first, and its edge is then drawn again over it against the window
        // colour.
        DrawBoxEdge(opt, p, opt->palette.color(QPalette::Window), QPalette::WindowText);
        return;
      case PE_IndicatorItemViewItemCheck: {
        // As Qt draws it (a check box without hover), on the row's own background.
        QStyleOptionButton button;
        // Only the QStyleOption part is copied; the button-specific fields keep their defaults.
        button.QStyleOption::operator=(*opt);
        button.state &= ~State_MouseOver;
        QProxyStyle::drawPrimitive(PE_IndicatorCheckBox, &button, p, w);
        const bool selected = opt->state & State_Selected;
        // The edge is measured against the row's own background: highlight for a selected row,
        // base otherwise.
        DrawBoxEdge(&button, p, opt->palette.color(selected ? QPalette::Highlight : QPalette::Base),
                    selected ? QPalette::HighlightedText : QPalette::Text);
        return;
      }
      case PE_IndicatorRadioButton:
        DrawRadio(opt, p);
        return;
      case PE_FrameGroupBox:
        DrawGroupFrame(opt, p, w);
        return;
      case PE_Frame:
      case PE_FrameTabWidget: {
        QProxyStyle::drawPrimitive(pe, opt, p, w);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setBrush(Qt::NoBrush);
        p->setPen(EdgeColor(opt, opt->palette.color(QPalette::Window), QPalette::WindowText, kFrameContrast));
        // Shrinking by one keeps the unantialiased 1-pixel rectangle inside opt->rect, since
        // drawRect covers one pixel more than the width and height.
        p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
        p->restore();
        return;
      }
      case PE_FrameLineEdit: {
        QProxyStyle::drawPrimitive(pe, opt, p, w);
        // With focus, Fusion's own ring is left as the only edge.
        if (opt->state & State_HasFocus) return;  // Fusion's highlight ring
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setBrush(Qt::NoBrush);
        p->setPen(EdgeColor(opt, opt->palette.color(QPalette::Window), QPalette::WindowText, kFrameContrast));
        // Half-pixel insets put the antialiased 1-pixel line on pixel centres.
        p->drawRoundedRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p->restore();
        return;
      }
      default:
        break;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    QProxyStyle::drawComplexControl(cc, opt, p, w);
    // Only scroll bars get extra drawing; other complex controls stay as Fusion draws them.
    if (cc != CC_ScrollBar) return;
    // The handle's edge against the groove.
    const QRect handle = subControlRect(cc, opt, SC_ScrollBarSlider, w);
    if (handle.isEmpty()) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setBrush(Qt::NoBrush);
    // The handle edge is measured against Fusion's groove colour, not the window colour.
    p->setPen(EdgeColor(opt, FusionGroove(opt->palette), QPalette::WindowText, kFrameContrast));
    p->drawRect(handle.adjusted(0, 0, -1, -1));
    p->restore();
  }

private:
  // Fusion's edge, moved toward the foreground until it stands out from bg; a disabled control
  // keeps the contrast (its grey text and fill tell it is off).
  static QColor EdgeColor(const QStyleOption* opt, const QColor& bg, QPalette::ColorRole fg, double ratio) {
    const bool enabled = opt->state & State_Enabled;
    // The foreground comes from the Active group, so a disabled palette's grey does not pull the
    // goal toward the background. An enabled indicator asks for 4.0 and a disabled one 3.5; a
    // frame's 3.2 stays 3.2 either way.
    return XContrastingColor(FusionOutline(opt->palette), opt->palette.color(QPalette::Active, fg), bg,
                             enabled ? ratio : std::min(ratio, kDisabledContrast));
  }

  QColor FocusColor(const QPalette& pal, const QColor& bg) const {
    // Starts from the gold accent in the gold skin and from the palette highlight otherwise, then
    // moves toward window text until it reaches the frame contrast.
    const QColor from = FGold ? GoldFor(pal).Accent : pal.color(QPalette::Highlight);
    return XContrastingColor(from, pal.color(QPalette::Active, QPalette::WindowText), bg, kFrameContrast);
  }

  void DrawBoxEdge(const QStyleOption* opt, QPainter* p, const QColor& bg, QPalette::ColorRole fg) const {
    // Only focus that came from the keyboard draws the focus colour.
    const bool keyFocus = (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setBrush(Qt::NoBrush);
    p->setPen(keyFocus ? FocusColor(opt->palette, bg) : EdgeColor(opt, bg, fg, kIndicatorContrast));
    p->drawRect(opt->rect.adjusted(0, 0, -1, -1));
    p->restore();
  }

  // Fusion's radio button with an edge that shows: a base-filled circle and a dot when on.
  void DrawRadio(const QStyleOption* opt, QPainter* p) const {
    const QPalette& pal = opt->palette;
    const QColor bg = pal.color(QPalette::Window);
    const bool keyFocus = (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange);
    const QColor edge = keyFocus ? FocusColor(pal, bg) : EdgeColor(opt, bg, QPalette::WindowText, kIndicatorContrast);
    const QColor base = pal.color(QPalette::Base);
    // A pressed radio button is filled a third of the way from base toward window text.
    const QColor fill = (opt->state & State_Sunken) ? Mix(base, pal.color(QPalette::WindowText), 0.33) : base;
    const QRectF r(opt->rect);
    const qreal side = std::min(r.width(), r.height());
    const QPointF centre = r.center();
    // The radius keeps the 1-pixel pen inside the rect: a 13-pixel rect gives radius 6.0 and a dot
    // of radius about 2.6.
    const qreal radius = side / 2 - 0.5;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(edge, 1));
    p->setBrush(fill);
    p->drawEllipse(centre, radius, radius);
    if (opt->state & State_On) {
      QColor dot = pal.color(QPalette::Text);
      p->setPen(Qt::NoPen);
      p->setBrush(dot);
      p->drawEllipse(centre, radius / 2.3, radius / 2.3);
    }
    p->restore();
  }

  // Fusion frames a group box with a translucent dark picture, invisible on a dark window: a rounded
  // line below the title instead, where Fusion puts its frame.
  void DrawGroupFrame(const QStyleOption* opt, QPainter* p, const QWidget* w) const {
    constexpr int kTopMargin = 3;
    int top = kTopMargin;
    auto* box = qobject_cast<const QGroupBox*>(w);
    // A title or check box above the frame pushes it down by the taller of the indicator and a
    // text line; a widget that is not a QGroupBox is treated as having a title.
    if (!box || box->isCheckable() || !box->title().isEmpty())
      top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight, opt, w), opt->fontMetrics.height());
    const QRectF frame = QRectF(opt->rect.adjusted(0, top, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(EdgeColor(opt, opt->palette.color(QPalette::Window), QPalette::WindowText, kFrameContrast), 1));
    p->drawRoundedRect(frame, 2, 2);
    p->restore();
  }

  void DrawFocusRect(const QStyleOption* opt, QPainter* p) const {
    // Plain Fusion shows focus only after keyboard use; the gold skin always does, dotted.
    if (!FGold && !(opt->state & State_KeyboardFocusChange)) return;
    QColor bg = opt->palette.color(QPalette::Window);
    // A valid background in a focus-rect option replaces the window colour for the contrast check.
    if (auto* f = qstyleoption_cast<const QStyleOptionFocusRect*>(opt); f && f->backgroundColor.isValid())
      bg = f->backgroundColor;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(FocusColor(opt->palette, bg), 1, FGold ? Qt::DotLine : Qt::SolidLine));
    p->drawRoundedRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p->restore();
  }

  static void DrawGoldButton(const QStyleOption* opt, QPainter* p) {
    const Gold& g = GoldFor(opt->palette);
    // A checked button (State_On) is drawn pressed, like a sunken one.
    const bool down = opt->state & (State_Sunken | State_On);
    const bool hot = (opt->state & State_MouseOver) && (opt->state & State_Enabled);
    QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    // Pressed keeps the button colour on top and darkens the bottom by 12 %; hover lightens the
    // top by 18 %, and at rest it is lightened by 10 %.
    QColor top = g.Button.lighter(down ? 100 : (hot ? 118 : 110));
    QColor bottom = g.Button.darker(down ? 112 : 104);
    // A disabled button is flat, filled with the palette's disabled button colour.
    if (!(opt->state & State_Enabled)) top = bottom = opt->palette.color(QPalette::Disabled, QPalette::Button);
    grad.setColorAt(0, top);
    grad.setColorAt(1, bottom);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    p->fillPath(path, grad);
    // The default-button flag is read only when the option really is a button option.
    const bool isDefault = opt->type == QStyleOption::SO_Button &&
                           (static_cast<const QStyleOptionButton*>(opt)->features & QStyleOptionButton::DefaultButton);
    // Default and focused buttons get the full accent, and the default one also a 1.6-pixel pen;
    // other buttons get a 1-pixel pen in a darkened accent.
    p->setPen(QPen(isDefault || (opt->state & State_HasFocus) ? g.Accent : g.Accent.darker(140), isDefault ? 1.6 : 1.0));
    p->drawPath(path);
    p->restore();
  }

  bool FGold;
};
}  // namespace

QPalette XDesktopPalette() {
  // The first read captures the application palette and keeps it. Before a QGuiApplication exists,
  // a default QPalette is cached instead and stays until XSetDesktopPalette replaces it.
  if (!DesktopPaletteStore()) DesktopPaletteStore() = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
  return *DesktopPaletteStore();
}

// Replaces the captured palette; skins pick it up the next time they apply or build a palette.
void XSetDesktopPalette(const QPalette& palette) { DesktopPaletteStore() = palette; }

bool XIsDarkPalette(const QPalette& p) {
  // The threshold sits at the middle of HSL lightness's 0..255 range.
  return p.color(QPalette::Window).lightness() < 128;
}

double XContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  // The WCAG ratio runs from 1 for equal colours up to 21 for black on white: (1 + 0.05) / (0 +
  // 0.05) = 21.
  return (la + 0.05) / (lb + 0.05);
}

QPalette XAuricGoldPalette(const QPalette& desktop) {
  const Gold& g = GoldFor(desktop);
  // The two-colour constructor derives the other roles, and each one is then set explicitly below.
  QPalette p(g.Button, g.Window);
  SetAll(p, QPalette::Window, g.Window);
  SetAll(p, QPalette::WindowText, g.WindowText);
  SetAll(p, QPalette::Base, g.Base);
  SetAll(p, QPalette::AlternateBase, g.AltBase);
  SetAll(p, QPalette::Text, g.Text);
  SetAll(p, QPalette::Button, g.Button);
  SetAll(p, QPalette::ButtonText, g.ButtonText);
  SetAll(p, QPalette::BrightText, g.HighlightText);
  SetAll(p, QPalette::Highlight, g.Highlight);
  SetAll(p, QPalette::HighlightedText, g.HighlightText);
  SetAll(p, QPalette::Link, g.Link);
  SetAll(p, QPalette::LinkVisited, g.Visited);
  SetAll(p, QPalette::ToolTipBase, g.Tip);
  SetAll(p, QPalette::ToolTipText, g.TipText);
  SetAll(p, QPalette::PlaceholderText, g.Placeholder);
  SetAll(p, QPalette::Light, g.Button.lighter(150));
  SetAll(p, QPalette::Midlight, g.Button.lighter(120));
  SetAll(p, QPalette::Mid, g.Button.darker(130));
  SetAll(p, QPalette::Dark, g.Button.darker(170));
  SetAll(p, QPalette::Shadow, QColor(0, 0, 0));
  // Disabled text roles share one colour, and disabled buttons and fields take the window colour,
  // so a disabled control looks flat.
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, g.Disabled);
  p.setColor(QPalette::Disabled, QPalette::Button, g.Window);
  p.setColor(QPalette::Disabled, QPalette::Base, g.Window);
  return p;
}

QColor XContrastingColor(const QColor& from, const QColor& toward, const QColor& bg, double ratio) {
  QColor goal = toward;
  // When toward cannot reach the ratio, the goal becomes white or black, whichever contrasts more.
  // One of them always reaches at least √21 ≈ 4.58, so any ratio up to 4.5 can be met.
  if (XContrastRatio(goal, bg) < ratio) goal = XContrastRatio(Qt::white, bg) > XContrastRatio(Qt::black, bg) ? QColor(Qt::white) : QColor(Qt::black);
  // Twenty steps cover 0 to 0.95 of the way. The first step returns from itself when it already
  // suffices, so a colour moves only as far as needed.
  for (int step = 0; step < 20; ++step) {
    const QColor c = Mix(from, goal, step / 20.0);
    if (XContrastRatio(c, bg) >= ratio) return c;
  }
  // Reached only when no step before the goal suffices; the goal itself is returned even if it
  // falls short of a higher ratio.
  return goal;
}

QStyle* XCreateStyle(const QString& name) {
  // Names are compared without case; the caller owns the returned style, and an unknown name gives
  // nullptr.
  if (name.compare(kAuricGoldSkin, Qt::CaseInsensitive) == 0) return new SkinStyle(true);
  if (name.compare(kWindowsSkin, Qt::CaseInsensitive) == 0) return new SkinStyle(false);
  for (const QString& key : QStyleFactory::keys())
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QStyleFactory::create(key);
  return nullptr;
}

QStringList XStyleNames() {
  // The two skin names come first, followed by each factory style whose name does not already
  // match one ignoring case.
  QStringList names{kWindowsSkin, kAuricGoldSkin};
  for (const QString& key : QStyleFactory::keys())
    if (!names.contains(key, Qt::CaseInsensitive)) names << key;
  return names;
}

// --- skins -------------------------------------------------------------------------------------

void TXSkin::SetStyleName(const std::string& name) {
  FStyleName = name;
  Changed();
}

void TXSkin::SetSkinName(const std::string& name) {
  FSkinName = name;
  Changed();
}

void TXSkin::Changed() {
  TXAPSkinEngine* engine = dynamic_cast<TXAPSkinEngine*>(Owner());
  // Only the engine's current skin re-applies itself; any other skin just notifies its observers.
  if (engine && engine->Current() == this) Apply();
  Observable()->Notify(XCreateNotification<TXSkinChangedAspect>(this));
}

// The base skin takes header and accent colours from the application palette in force.
QColor TXSkin::HeaderColor() const { return QGuiApplication::palette().color(QPalette::Window); }
QColor TXSkin::HeaderTextColor() const { return QGuiApplication::palette().color(QPalette::WindowText); }
QColor TXSkin::AccentColor() const { return QGuiApplication::palette().color(QPalette::Mid); }

bool TXStyleSkin::IsAuricGold() const { return XSameText(StyleName(), kAuricGoldSkin); }

QPalette TXStyleSkin::Palette(const QPalette& desktop) const {
  if (IsAuricGold()) return XAuricGoldPalette(desktop);
  // Desktop themes keep their light-theme link blue on dark windows (Adwaita dark: 3.5:1).
  QPalette p = desktop;
  for (QPalette::ColorRole link : {QPalette::Link, QPalette::LinkVisited}) {
    QColor c = p.color(link);
    for (QPalette::ColorRole bg : {QPalette::Window, QPalette::Base})
      c = XContrastingColor(c, p.color(QPalette::WindowText), p.color(bg), 4.5);
    SetAll(p, link, c);
  }
  return p;
}

QColor TXStyleSkin::HeaderColor() const {
  return IsAuricGold() ? GoldFor(XDesktopPalette()).Header : TXSkin::HeaderColor();
}
QColor TXStyleSkin::HeaderTextColor() const {
  return IsAuricGold() ? GoldFor(XDesktopPalette()).HeaderText : TXSkin::HeaderTextColor();
}
QColor TXStyleSkin::AccentColor() const {
  return IsAuricGold() ? GoldFor(XDesktopPalette()).Accent : TXSkin::AccentColor();
}

bool TXStyleSkin::Apply() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return false;
  // The captured desktop palette, not the current application palette, is the base, so switching
  // skins never builds on a previous skin's colours.
  const QPalette desktop = XDesktopPalette();
  QStyle* style = XCreateStyle(QString::fromStdString(StyleName()));
  if (!style) return false;  // the active style stays
  // QApplication takes ownership of the new style.
  QApplication::setStyle(style);
  QApplication::setPalette(Palette(desktop));
  return true;
}

// --- the engine --------------------------------------------------------------------------------

void TXAPSkinEngine::Initialize() {
  TXObservableComponent::Initialize();
  XDesktopPalette();  // note the desktop's palette before any skin changes it
  // The new skin is not yet current during these setters, so Changed only notifies; the default
  // skin is made current without being applied.
  auto* skin = XCreate<TXStyleSkin>(this);
  skin->SetStyleName(kWindowsSkin);
  skin->SetSkinName(kWindowsSkin);
  FDefault = skin;
  FSkins.push_back(skin);
  FCurrent = skin;
}

void TXAPSkinEngine::Register(TXSkin* skin) {
  if (!skin) return;
  // A skin owned elsewhere is taken into the engine's components, and registering the same skin
  // twice keeps one entry.
  if (skin->Owner() != this) InsertComponent(skin);
  for (TXSkin* s : FSkins)
    if (s == skin) return;
  FSkins.push_back(skin);
}

bool TXAPSkinEngine::Select(const std::string& styleName) {
  TXSkin* chosen = nullptr;
  // The plain skin's name always picks the default skin, even if another registered skin has that
  // style name.
  if (XSameText(styleName, kWindowsSkin)) {
    chosen = FDefault;
  } else {
    for (TXSkin* s : FSkins)
      if (XSameText(s->StyleName(), styleName)) {
        chosen = s;
        break;
      }
    if (!chosen) {
      // The style is created only to prove the name is known and is then discarded; Apply creates
      // its own.
      QStyle* probe = XCreateStyle(QString::fromStdString(styleName));
      if (!probe) return false;
      delete probe;
      auto* skin = XCreate<TXStyleSkin>(this);
      Register(skin);
      skin->SetSkinName(styleName);
      skin->SetStyleName(styleName);  // raises the skin's aspect
      chosen = skin;
    }
  }
  // When the style cannot be created or there is no QApplication, FCurrent is left unchanged and
  // false is returned.
  const bool switched = chosen->Apply();
  if (switched && chosen != FCurrent) {
    FCurrent = chosen;
    // Observers hear of an engine change only when the current skin changes, not when the same
    // skin is applied again.
    Observable()->Notify(XCreateNotification<TXSkinChangedAspect>(this));
  }
  return switched;
}

TXSkin* TXAPSkinEngine::Find(const std::string& skinName) const {
  if (!skinName.empty())
    for (TXSkin* s : FSkins)
      if (XSameText(s->SkinName(), skinName)) return s;
  // An empty or unmatched skin name gives the current skin.
  return FCurrent;
}

namespace {
TXAPSkinEngine*& EngineSlot() {
  static TXAPSkinEngine* engine = nullptr;
  return engine;
}
}  // namespace

TXAPSkinEngine* XSkinEngine() {
  // The engine is created on first use, without an owner.
  if (!EngineSlot()) EngineSlot() = XCreate<TXAPSkinEngine>(nullptr);
  return EngineSlot();
}

void XFreeSkinEngine() {
  // The slot is cleared before freeing, so a later XSkinEngine call builds a new engine instead of
  // returning the freed one.
  TXAPSkinEngine* e = std::exchange(EngineSlot(), nullptr);
  XFree(e);
}

// --- control skins -----------------------------------------------------------------------------

TXControlSkin::TXControlSkin(QWidget* control) : TXContainedObservable(nullptr), FControl(control) {}

void TXControlSkin::Initialize() {
  TXContainedObservable::Initialize();
  SetEngine(XAppEngine());
}

// The control's style name is matched against skin names, so an empty or unknown name follows the
// engine's current skin.
TXSkin* TXControlSkin::Skin() const { return XSkinEngine()->Find(FStyleName); }

void TXControlSkin::SetStyleName(const std::string& name) {
  FStyleName = name;
  // Observers are told before the control is touched, and even when there is no control.
  Notify(XCreateNotification<TXSkinChangedAspect>(this));
  if (!FControl) return;
  // Only a top-level window receives the style and theme change events; every control is
  // repainted.
  if (FControl->isWindow()) {
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(FControl, &styleChange);
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(FControl, &themeChange);
  }
  FControl->update();
}

}  // namespace XLumen
