// Skins: the look of every window. One process-wide engine holds the registered skins and the
// current one. A skin stands for a platform style, named by its Qt style key; two names are our
// own: "Windows" (Qt's Fusion style with the desktop's palette) and "Auric Gold" (Fusion with warm
// gold accents and a palette of its own, light or dark after the desktop). Both draw the edges of
// indicators, frames and scroll bar handles so that they show on light and dark palettes. Changing a skin raises
// TXSkinChangedAspect to its observers; selecting another skin raises it on the engine too.
//
//   XSkinEngine()->Select("Auric Gold");
//   XSkinEngine()->Observable()->AddObserver<TXSkinChangedAspect>(this, &TXView::OnSkin);
#pragma once

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/gears.h"

class QStyle;
class QWidget;

namespace XLumen {

class TXSkinChangedAspect : public XCore::TXChangedAspect {
  X_CLASS(TXSkinChangedAspect, XCore::TXChangedAspect)
};

inline constexpr const char* kWindowsSkin = "Windows";
inline constexpr const char* kAuricGoldSkin = "Auric Gold";

// The palette of the desktop, noted the first time it is asked for (before any skin changed the
// application's palette). XSetDesktopPalette replaces it (a desktop theme change; tests).
QPalette XDesktopPalette();
void XSetDesktopPalette(const QPalette& palette);
bool XIsDarkPalette(const QPalette& palette);
// The gold palette made for a desktop palette (its dark form for a dark desktop).
QPalette XAuricGoldPalette(const QPalette& desktop);
// WCAG contrast ratio of two colours (1 to 21).
double XContrastRatio(const QColor& a, const QColor& b);
// The colour on the way from `from` to `toward` (or to black or white when `toward` cannot) nearest
// `from` that stands `ratio`:1 against bg: edges of controls that must show on any palette.
QColor XContrastingColor(const QColor& from, const QColor& toward, const QColor& bg, double ratio);
// The platform style of that name: "Windows" and "Auric Gold" as above, else a Qt style key
// (letter case ignored); null when there is none.
QStyle* XCreateStyle(const QString& name);
// Every style name Select accepts.
QStringList XStyleNames();

class TXSkin : public XCore::TXObservableComponent {
  X_CLASS(TXSkin, XCore::TXObservableComponent)
  explicit TXSkin(XCore::TXComponent* owner = nullptr) : TXObservableComponent(owner) {}

  const std::string& StyleName() const { return FStyleName; }
  const std::string& SkinName() const { return FSkinName; }
  // Each re-applies the skin (when it is the current one) and raises TXSkinChangedAspect.
  void SetStyleName(const std::string& name);
  void SetSkinName(const std::string& name);
  // Puts the skin's style and palette on the application; answers whether the style was found.
  virtual bool Apply() { return true; }
  // The colours of headers and accent lines, which the palette has no role for.
  virtual QColor HeaderColor() const;
  virtual QColor HeaderTextColor() const;
  virtual QColor AccentColor() const;
  // The skin's palette for the desktop palette given.
  virtual QPalette Palette(const QPalette& desktop) const { return desktop; }

protected:
  void Changed();

private:
  std::string FStyleName;
  std::string FSkinName;
};

// A skin that is a platform style.
class TXStyleSkin : public TXSkin {
  X_CLASS(TXStyleSkin, TXSkin)
  using TXSkin::TXSkin;
  bool Apply() override;
  QColor HeaderColor() const override;
  QColor HeaderTextColor() const override;
  QColor AccentColor() const override;
  QPalette Palette(const QPalette& desktop) const override;
  bool IsAuricGold() const;
};

class TXAPSkinEngine : public XCore::TXObservableComponent {
  X_CLASS(TXAPSkinEngine, XCore::TXObservableComponent)
  explicit TXAPSkinEngine(XCore::TXComponent* owner = nullptr) : TXObservableComponent(owner) {}
  void Initialize() override;  // registers the default skin "Windows" and makes it current

  TXSkin* DefaultSkin() const { return FDefault; }
  TXSkin* Current() const { return FCurrent; }
  const std::vector<TXSkin*>& Skins() const { return FSkins; }
  void Register(TXSkin* skin);  // the engine owns it
  // "Windows": the default skin; another name: the first registered skin with that style name,
  // else a new style skin for a platform style of that name. Then the application switches to it;
  // answers whether it did.
  bool Select(const std::string& styleName);
  // The registered skin with that skin name; else the current skin.
  TXSkin* Find(const std::string& skinName = {}) const;

private:
  TXSkin* FDefault = nullptr;
  TXSkin* FCurrent = nullptr;
  std::vector<TXSkin*> FSkins;
};

// The process-wide skin engine (made on first use, after the QApplication).
TXAPSkinEngine* XSkinEngine();
void XFreeSkinEngine();

// The skin of one control: setting its style name finds that skin, raises TXSkinChangedAspect
// and repaints the control (a window first gets the style-change events).
class TXControlSkin : public XCore::TXContainedObservable {
  X_CLASS(TXControlSkin, XCore::TXContainedObservable)
  explicit TXControlSkin(QWidget* control = nullptr);
  void Initialize() override;
  const std::string& StyleName() const { return FStyleName; }
  void SetStyleName(const std::string& name);
  TXSkin* Skin() const;

private:
  QPointer<QWidget> FControl;
  std::string FStyleName;
};

}  // namespace XLumen
