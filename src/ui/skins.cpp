#include "ui/skins.h"

#include "core/publishing.h"
#include "core/text_helpers.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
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
std::optional<QPalette>& DesktopPaletteStore() {
  static std::optional<QPalette> p;
  return p;
}

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

void SetAll(QPalette& p, QPalette::ColorRole role, const QColor& c) {
  p.setColor(QPalette::All, role, c);
}

struct Gold {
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

const Gold& GoldFor(const QPalette& desktop) { return XIsDarkPalette(desktop) ? kDark : kLight; }

QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)), float(a.greenF() * share + b.greenF() * (1 - share)),
                          float(a.blueF() * share + b.blueF() * (1 - share)));
}

// Fusion, whose check box and radio button edges are the window colour darkened: under 2:1 against
// the window, so a box the user must tick is easily missed. The edge is drawn again at 3:1 or more.
class FusionStyle : public QProxyStyle {
public:
  FusionStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  virtual QColor MarkEdge(const QPalette& p) const {
    return Mix(p.color(QPalette::WindowText), p.color(QPalette::Window), 0.6);
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    QProxyStyle::drawPrimitive(pe, opt, p, w);
    if (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton) return;
    QColor edge = MarkEdge(opt->palette);
    if (!(opt->state & State_Enabled)) edge = Mix(edge, opt->palette.color(QPalette::Window), 0.5);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(edge, 1));
    p->setBrush(Qt::NoBrush);
    const QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (pe == PE_IndicatorRadioButton)
      p->drawEllipse(r);
    else
      p->drawRoundedRect(r, 1, 1);
    p->restore();
  }
};

// Fusion with gold push buttons, focus rings, accents and check box edges; everything else as
// Fusion draws it.
class AuricGoldStyle : public FusionStyle {
public:
  AuricGoldStyle() { setObjectName(kAuricGoldSkin); }

  QColor MarkEdge(const QPalette& p) const override {
    const Gold& g = GoldFor(p);
    return &g == &kDark ? g.Accent : g.Highlight;
  }

  QPalette standardPalette() const override { return XAuricGoldPalette(XDesktopPalette()); }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (pe == PE_PanelButtonCommand) {
      const Gold& g = GoldFor(opt->palette);
      const bool down = opt->state & (State_Sunken | State_On);
      const bool hot = (opt->state & State_MouseOver) && (opt->state & State_Enabled);
      QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5);
      QLinearGradient grad(r.topLeft(), r.bottomLeft());
      QColor top = g.Button.lighter(down ? 100 : (hot ? 118 : 110));
      QColor bottom = g.Button.darker(down ? 112 : 104);
      if (!(opt->state & State_Enabled)) top = bottom = opt->palette.color(QPalette::Disabled, QPalette::Button);
      grad.setColorAt(0, top);
      grad.setColorAt(1, bottom);
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(r, 3, 3);
      p->fillPath(path, grad);
      const bool isDefault = opt->type == QStyleOption::SO_Button &&
                             (static_cast<const QStyleOptionButton*>(opt)->features & QStyleOptionButton::DefaultButton);
      p->setPen(QPen(isDefault || (opt->state & State_HasFocus) ? g.Accent : g.Accent.darker(140),
                     isDefault ? 1.6 : 1.0));
      p->drawPath(path);
      p->restore();
      return;
    }
    if (pe == PE_FrameFocusRect) {
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(GoldFor(opt->palette).Accent, 1, Qt::DotLine));
      p->drawRoundedRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      p->restore();
      return;
    }
    FusionStyle::drawPrimitive(pe, opt, p, w);
  }
};
}  // namespace

QPalette XDesktopPalette() {
  if (!DesktopPaletteStore()) DesktopPaletteStore() = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
  return *DesktopPaletteStore();
}

void XSetDesktopPalette(const QPalette& palette) { DesktopPaletteStore() = palette; }

bool XIsDarkPalette(const QPalette& p) {
  return p.color(QPalette::Window).lightness() < 128;
}

double XContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QPalette XAuricGoldPalette(const QPalette& desktop) {
  const Gold& g = GoldFor(desktop);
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
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, g.Disabled);
  p.setColor(QPalette::Disabled, QPalette::Button, g.Window);
  p.setColor(QPalette::Disabled, QPalette::Base, g.Window);
  return p;
}

QStyle* XCreateStyle(const QString& name) {
  if (name.compare(kAuricGoldSkin, Qt::CaseInsensitive) == 0) return new AuricGoldStyle;
  if (name.compare(kWindowsSkin, Qt::CaseInsensitive) == 0) return new FusionStyle;
  for (const QString& key : QStyleFactory::keys())
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QStyleFactory::create(key);
  return nullptr;
}

QStringList XStyleNames() {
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
  if (engine && engine->Current() == this) Apply();
  Observable()->Notify(XCreateNotification<TXSkinChangedAspect>(this));
}

QColor TXSkin::HeaderColor() const { return QGuiApplication::palette().color(QPalette::Window); }
QColor TXSkin::HeaderTextColor() const { return QGuiApplication::palette().color(QPalette::WindowText); }
QColor TXSkin::AccentColor() const { return QGuiApplication::palette().color(QPalette::Mid); }

bool TXStyleSkin::IsAuricGold() const { return XSameText(StyleName(), kAuricGoldSkin); }

QPalette TXStyleSkin::Palette(const QPalette& desktop) const {
  return IsAuricGold() ? XAuricGoldPalette(desktop) : desktop;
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
  const QPalette desktop = XDesktopPalette();
  QStyle* style = XCreateStyle(QString::fromStdString(StyleName()));
  if (!style) return false;  // the active style stays
  QApplication::setStyle(style);
  QApplication::setPalette(Palette(desktop));
  return true;
}

// --- the engine --------------------------------------------------------------------------------

void TXAPSkinEngine::Initialize() {
  TXObservableComponent::Initialize();
  XDesktopPalette();  // note the desktop's palette before any skin changes it
  auto* skin = XCreate<TXStyleSkin>(this);
  skin->SetStyleName(kWindowsSkin);
  skin->SetSkinName(kWindowsSkin);
  FDefault = skin;
  FSkins.push_back(skin);
  FCurrent = skin;
}

void TXAPSkinEngine::Register(TXSkin* skin) {
  if (!skin) return;
  if (skin->Owner() != this) InsertComponent(skin);
  for (TXSkin* s : FSkins)
    if (s == skin) return;
  FSkins.push_back(skin);
}

bool TXAPSkinEngine::Select(const std::string& styleName) {
  TXSkin* chosen = nullptr;
  if (XSameText(styleName, kWindowsSkin)) {
    chosen = FDefault;
  } else {
    for (TXSkin* s : FSkins)
      if (XSameText(s->StyleName(), styleName)) {
        chosen = s;
        break;
      }
    if (!chosen) {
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
  const bool switched = chosen->Apply();
  if (switched && chosen != FCurrent) {
    FCurrent = chosen;
    Observable()->Notify(XCreateNotification<TXSkinChangedAspect>(this));
  }
  return switched;
}

TXSkin* TXAPSkinEngine::Find(const std::string& skinName) const {
  if (!skinName.empty())
    for (TXSkin* s : FSkins)
      if (XSameText(s->SkinName(), skinName)) return s;
  return FCurrent;
}

namespace {
TXAPSkinEngine*& EngineSlot() {
  static TXAPSkinEngine* engine = nullptr;
  return engine;
}
}  // namespace

TXAPSkinEngine* XSkinEngine() {
  if (!EngineSlot()) EngineSlot() = XCreate<TXAPSkinEngine>(nullptr);
  return EngineSlot();
}

void XFreeSkinEngine() {
  TXAPSkinEngine* e = std::exchange(EngineSlot(), nullptr);
  XFree(e);
}

// --- control skins -----------------------------------------------------------------------------

TXControlSkin::TXControlSkin(QWidget* control) : TXContainedObservable(nullptr), FControl(control) {}

void TXControlSkin::Initialize() {
  TXContainedObservable::Initialize();
  SetEngine(XAppEngine());
}

TXSkin* TXControlSkin::Skin() const { return XSkinEngine()->Find(FStyleName); }

void TXControlSkin::SetStyleName(const std::string& name) {
  FStyleName = name;
  Notify(XCreateNotification<TXSkinChangedAspect>(this));
  if (!FControl) return;
  if (FControl->isWindow()) {
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(FControl, &styleChange);
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(FControl, &themeChange);
  }
  FControl->update();
}

}  // namespace XLumen
