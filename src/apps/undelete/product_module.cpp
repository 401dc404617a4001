#include "apps/undelete/product_module.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/application.h"
#include "lang/language_table.h"
#include "lang_data.h"
#include "wizard/prompts.h"
#include "wizard/wizard_texts.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;

namespace {

// A line of linked text in a free area of a window.
TXComposeMethod LinkLine(const QString& html) {
  return [html](QWidget* area) {
    if (!area) return;
    auto* label = new QLabel(html, area);
    label->setObjectName("DecorationLink");
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    if (!area->layout()) {
      auto* l = new QVBoxLayout(area);
      l->setContentsMargins(0, 0, 0, 0);
    }
    area->layout()->addWidget(label);
  };
}

}  // namespace

TUniQ::TUniQ() {
  // 1. The action handler on the application engine.
  if (IXEngine* e = XAppEngine())
    e->AddObserver(TXActionAspect::StaticClass(), XMethod(this, &TUniQ::OnAction));

  // 2. The application wizard with the built-in language.
  AppWiz = XCreate<XLumen::TXAppWizard>();
  AppWiz->AllowReadOnly = false;
  AppWiz->RegKey = "Belvanta\\Quorvin\\Undelete";
  AppWiz->Languages.AppID = 7000;
  AppWiz->Languages.AppVer = 500;
  const XLumen::TXLangBlob en = XLumen::UndeleteEnglish();
  AppWiz->AddLanguageData(en.Data, en.Size);

  // 3. The settings from the product's key; the language the user chose last.
  Settings = XCreate<TXDPRLIni>();
  LoadSettings(Settings, kProductRegKey);
  AppWiz->Languages.CurrentLgID = Settings->lgID ? Settings->lgID : XLumen::kDefaultLgID;
  AppWiz->SelectCurrentLanguage();

  // 4. The skin and its page decorations.
  Skin = std::make_unique<TXQuorvinVovuDPRSkinData>();
  auto& methods = Skin->ComposeMethods();
  methods["Main"] = LinkLine(QString("<a href=\"%1\">Tips for getting your photos back</a>").arg(kSupportAddress));
  methods["Disk"] = LinkLine(
      "Never save anything to the card you are recovering from: every new file can overwrite a deleted photo.");
  methods["Finish"] = nullptr;

  // 5. The engine; assembling it builds the window and its pages.
  Engine = XCreate<TXDPRWizardEngine>(Settings, Skin.get());

  // 6. The product's messages.
  Engine->DamagedCardMessage = {"It appears that this memory card is physically damaged!",
                                "You may be able to continue, but the process will be", "slow and results questionable."};
  Engine->DamagedCardButtons = "TXCmdQuorvinLearnStopContinue";
  Engine->DamagedCardQuestion = [](TXDREngineBase* engine) {
    QStringList lines;
    for (const std::string& l : engine->DamagedCardMessage) lines << QString::fromStdString(l);
    const int r = XShowPrompt(lines.join("\n"), QMessageBox::Warning, XStopContinueButtons(), 7);
    return r == 6 ? drStop : drContinue;
  };
  Engine->ShutdownApplication = [this] {
    XCoreApp()->Shutdown();
    if (TXDPRFrm* w = Window()) w->Terminate();
  };
  Engine->NothingFoundMessage = [] {
    XShowPrompt("Program was unable to find any images!\nCheck cables and connections and see if the memory "
                         "card was properly inserted.\nAlso make sure to select correct drive letter assigned to that "
                         "card!");
  };
  Engine->ExitMessage = [this] {
    QMessageBox box(QMessageBox::NoIcon, XQTitle(),
                    "Thank you for using Quorvin Undelete. Keep your card safe: copy your photos to your computer "
                    "after every trip.",
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setIconPixmap(QPixmap::fromImage(XSkinPicture(Skin.get(), "question_red")));
    box.addButton(XQText(0x8100CAD2), QMessageBox::AcceptRole);
    box.exec();
  };
  Engine->FinishLink = kFinishAddress;
  if (TXDPRFrm* w = Window()) AppWiz->OnBringToFront = [w] {
      w->showNormal();
      w->raise();
      w->activateWindow();
    };
  AppWiz->OnTerminate = [this] {
    if (TXDPRFrm* w = Window()) w->Terminate();
  };

  // 7. Texts, and the folder markers in texts that name files.
  XLumen::RegisterLocalizer(this, [this] { Localize(); });
  FolderExpander = RegisterTextFunction([](const std::string& text) { return XExpandFolderMacros(text); });
}

TUniQ::~TUniQ() {
  if (Settings) {
    Settings->lgID = AppWiz ? AppWiz->Languages.CurrentLgID : Settings->lgID;
    Settings->SaveToRegistry(kProductRegKey);
  }
  if (IXEngine* e = XAppEngine()) e->RemoveObserverObject(this);
  XLumen::UnregisterLocalizer(this);
  UnregisterTextFunction(std::exchange(FolderExpander, nullptr));
  XFreeAndNil(Engine);
  XFreeAndNil(Settings);
  XFreeAndNil(AppWiz);
}

TXDPRFrm* TUniQ::Window() const { return View() ? View()->Form : nullptr; }

void TUniQ::Localize() {}

void TUniQ::OnAction(IXNotification* n) {
  auto* a = n->AspectAs<TXActionAspect>();
  if (!a) return;
  LastAction = a->Action;
  switch (a->Action) {
    case xaHelp:
    case -230: {
      // Help and licence texts stay in the language data; a plain reader shows them.
      QMessageBox::information(Window(), XQTitle(),
                               "Choose your card, press Start Scan, check the files you want and press Recover. "
                               "Save them to a folder on your computer, never to the card itself.");
      break;
    }
    case xaAbout:
      QMessageBox::about(Window(), XQTitle(),
                         QString("%1\nVersion %2").arg(XQTitle(), QString::fromStdString(TXAPVersion::Program().ToString())));
      break;
    case -210:
    case -220: QDesktopServices::openUrl(QUrl(kSupportAddress)); break;
    default: break;
  }
}

}  // namespace XDR
