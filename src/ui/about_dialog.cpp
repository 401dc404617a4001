/*
 * Registers the about dialog's option classes and builds its form: a product frame, which is a
 * group box with the program icon, over an action panel holding Check for Updates, an optional
 * Licence button and Close. SetOptions does all the sizing. It picks the picture, colours the box
 * from the skin's header colours and composes the product text, either through the options'
 * Compose method or as title and version. It then sizes the frame to the taller of that text and
 * the icon, and fixes the window's size below it. Clicks raise action notifications to the
 * application engine; Close ends the dialog with 1.
 */
#include "ui/about_dialog.h"

#include "core/publishing.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <algorithm>

#include "core/application.h"
#include "ui/screen_metrics.h"
#include "ui/skins.h"
#include "ui/standard_fonts.h"
#include "ui/standard_pictures.h"
#include "ui/texts.h"
#include "text_ids.h"

namespace XLumen {

using namespace XCore;

X_REGISTER_CLASS(TXAboutProductOptions)
X_PUBLISHED(TXAboutDialogOptions) {
  // These published defaults match the member initialisers in the header.
  p.Prop("ShowUserFrame", &TXAboutDialogOptions::ShowUserFrame).Default(false);
  p.Prop("ShowUpdatesButton", &TXAboutDialogOptions::ShowUpdatesButton).Default(true);
}
X_REGISTER_CLASS(TXAboutDialogData)
X_REGISTER_CLASS(TXAboutDialog)

namespace {
constexpr int kWidth = 360, kPanelHeight = 32, kMargin = 6;
}  // namespace

TXAboutDialogOptions::TXAboutDialogOptions(TXComponent* owner) : TXDialogOptions(owner) {
  // The options own their product options: they are created here and freed in the destructor.
  FProduct = XCreate<TXAboutProductOptions>();
}
TXAboutDialogOptions::~TXAboutDialogOptions() { XFree(FProduct); }

// 96 pixels per inch exactly gives the 32-pixel picture, and 120 gives the 48-pixel one.
std::string XProductPictureName(double ppi) { return ppi > 96.5 ? "Application48" : "Application32"; }

TXAboutProductFrm::TXAboutProductFrm(QWidget* parent) : QWidget(parent) {
  setObjectName("AboutProductFrm");
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  // With this property, the composer's FitParent climbs past the group box and sizes the product
  // frame that holds it.
  GroupBox1->setProperty(kAlignClientProperty, true);
  ProgramIcon = new QLabel(GroupBox1);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(XScaled(12), XScaled(20), XScaled(32), XScaled(32));
}

TXAboutFrm::TXAboutFrm(QWidget* parent) : TXDialogForm(parent) {
  setObjectName("AboutFrm");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  ProductFrame = new TXAboutProductFrm(this);
  ActionPanel = new QWidget(this);
  ActionPanel->setObjectName("ActionPanel");
  UpdatesBtn = new TXButton(ActionPanel);
  UpdatesBtn->setObjectName("UpdatesBtn");
  UpdatesBtn->setAutoDefault(false);
  LicenceBtn = new TXButton(ActionPanel);
  LicenceBtn->setObjectName("LicenceBtn");
  LicenceBtn->setAutoDefault(false);
  // The Licence button stays hidden until SetOptions receives a licence action.
  LicenceBtn->hide();
  CloseBtn = new TXButton(ActionPanel);
  CloseBtn->setObjectName("CloseBtn");
  CloseBtn->setDefault(true);
  auto* row = new QHBoxLayout(ActionPanel);
  const int m = XScaled(kMargin);
  row->setContentsMargins(m, m, m, m);
  row->setSpacing(m);
  row->addWidget(UpdatesBtn, 1);
  row->addWidget(LicenceBtn);
  row->addWidget(CloseBtn);
  CloseBtn->setMinimumSize(XScaled(75), XScaled(23));
  // Close and reject both end the dialog with 1.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { done(1); });
  connect(LicenceBtn, &QPushButton::clicked, this, [this] {
    // Without an engine or a licence action, a click does nothing.
    if (IXEngine* engine = XAppEngine(); engine && FLicenceAction)
      engine->Notify(CreateActionNotification(nullptr, FLicenceAction));
  });
  connect(UpdatesBtn, &QPushButton::clicked, this, [] {
    if (IXEngine* engine = XAppEngine()) engine->Notify(CreateActionNotification(nullptr, xaCheckForUpdates));
  });
}

void TXAboutFrm::InitForm() {
  // Product frame drawn at the screen's scale; the picture follows the resolution.
  PictureName = XProductPictureName(XPixelsPerInch());
}

void TXAboutFrm::Localize() {
  setWindowTitle(XWithoutMnemonic(XText(txtAbout)));
  UpdatesBtn->setText(XText(txtCheckForUpdates));
  LicenceBtn->setText(XText(txtLicenceCaption));
  CloseBtn->setText(XText(txtClose));
}

void TXAboutFrm::SetOptions(TXPersistent* options) {
  auto* o = dynamic_cast<TXAboutDialogOptions*>(options);
  const int width = XScaled(kWidth);
  // A picture named in the product options wins over the one InitForm chose for the screen.
  const std::string picture =
      o && !o->Product()->PictureName.empty() ? o->Product()->PictureName : PictureName;
  QPixmap pm = XApplicationPicture(picture, devicePixelRatioF());
  if (pm.isNull()) pm = XStandardPicture(xiApplication, XScaled(32), devicePixelRatioF());
  // The picture keeps the frame's 32-pixel design place; its pixels come from the larger picture.
  pm.setDevicePixelRatio(pm.width() / double(XScaled(32)));
  ProductFrame->ProgramIcon->setPixmap(pm);

  QGroupBox* box = ProductFrame->GroupBox1;
  // The product area is the window's header: the skin's header colours.
  if (const TXSkin* skin = XSkinEngine()->Current()) {
    QPalette header = box->palette();
    header.setColor(QPalette::Window, skin->HeaderColor());
    header.setColor(QPalette::WindowText, skin->HeaderTextColor());
    box->setPalette(header);
    box->setAutoFillBackground(true);
  }
  const int m = XScaled(kMargin);
  // This height is provisional, so that the box has a width while its text is composed. It is
  // replaced after FitParent.
  ProductFrame->setGeometry(0, 0, width, XScaled(100));
  box->setGeometry(m, m, width - 2 * m, XScaled(100) - m);
  TXComposer& c = ProductFrame->ProductComposer;
  // The text starts at x = 66, to the right of the icon, which spans 12 to 44.
  c.Attach(box, QPoint(XScaled(66), XScaled(15)));
  if (o && o->Product()->Compose) {
    o->Product()->Compose(c);
  } else {
    c.Add(TXComposableLabel(XAppTitle(), XStdFont(sfTitle).Font)).NewLine();
    c.Add(TXComposableLabel(XText(txtVersion) + QStringLiteral(": ") +
                            QString::fromStdString(TXAPVersion::Program().ToString())))
        .NewLine();
  }
  c.FitParent();  // the group box fills the product frame: sizes the frame
  // Example at 96 pixels per inch: the icon spans y 20 to 51, so 51 + 12 + 6 gives 69.
  const int iconBottom = ProductFrame->ProgramIcon->geometry().bottom() + XScaled(12) + m;
  // The frame is tall enough for the composed text plus a margin and never shorter than the icon
  // needs.
  const int frameHeight = std::max(ProductFrame->height() + m, iconBottom);
  ProductFrame->resize(width, frameHeight);
  box->setGeometry(m, m, width - 2 * m, frameHeight - m);
  // The panel is at least 32 pixels high, or taller when the Close button's hint and margins need
  // more.
  ActionPanel->setGeometry(0, frameHeight, width, std::max(XScaled(kPanelHeight), CloseBtn->sizeHint().height() + 2 * m));
  // Without options, the updates button shows.
  UpdatesBtn->setVisible(!o || o->ShowUpdatesButton);
  FLicenceAction = o ? o->LicenceAction : 0;
  LicenceBtn->setVisible(FLicenceAction != 0);
  setFixedSize(width, frameHeight + ActionPanel->height());
  XCentreOnScreen(this, screen());
}

}  // namespace XLumen
