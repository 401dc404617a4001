#include "apps/undelete/product_module.h"

#include <QFileInfo>
#include <QStringList>

#include "core/application.h"
#include "lang/language_table.h"
#include "lang/qt_translations.h"
#include "platform/registry_store.h"
#include "lang_data.h"
#include "net/download_dialog.h"
#include "net/net_settings.h"
#include "net/news_dialog.h"
#include "net/request_params.h"
#include "ui/message_box.h"
#include "ui/open_address.h"
#include "ui/standard_fonts.h"
#include "wizard/disk_frame.h"
#include "wizard/page_states.h"
#include "ui/texts.h"
#include "wizard/wizard_window.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;

namespace {

// A line of linked text in a free area of a window; a sentence wraps rather than losing its end
// to a larger font.
TXComposeMethod LinkLine(const QString& html, bool wrap = false) {
  return [html, wrap](XLumen::IXComposer& c) { c.Add(XLumen::TXComposableParagraph(html, wrap)); };
}

QString Lines(const std::vector<std::string>& lines) {
  QStringList l;
  for (const std::string& s : lines) l << QString::fromStdString(s);
  return l.join('\n');
}

// The parting message: thanks, a tip, and where to find more.
void ComposeParting(XLumen::IXComposer& c) {
  using namespace XLumen;
  c.Add(TXComposableLabel(QStringLiteral("Thank you for using Quorvin Undelete."), XStdFont(sfBold).Font)).NewLine();
  c.Skip5();
  c.Add(TXComposableLabel(QStringLiteral("Keep your card safe: copy your photos to your computer after every trip.")))
      .NewLine();
  c.Add(TXComposableLabel(QStringLiteral("More tips:")))
      .Add(TXComposableLinkLabel(QStringLiteral("getting your photos back"), std::string(kSupportAddress)))
      .NewLine();
}

}  // namespace

TUniQ::TUniQ() {
  // The module's dialogs and the network engine of the news dialog.
  AboutDlg = XCreate<XLumen::TXAboutDialog>();
  HelpDlg = XCreate<XLumen::TXHelpDialog>();
  LicenseDlg = XCreate<XLumen::TXHelpDialog>();
  NetEngine = XCreate<XNet::TXNetEngine>();
  XNet::InstallDownloadDialog(*NetEngine);
  TocDlg = std::make_unique<XNet::TXNetTocDialog>(NetEngine);
  TocDlg->optShowGroups = true;
  TocDlg->optSaveLog = false;
  TocDlg->optShowEmpty = false;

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

  // 3. The settings from the product's key (the network's beside them); the language chosen last.
  Settings = XCreate<TXDPRLIni>();
  LoadSettings(Settings, kProductRegKey);
  XNet::LoadNetSettings(kProductRegKey);
  AppWiz->Languages.CurrentLgID = Settings->lgID ? Settings->lgID : XLumen::kDefaultLgID;
  AppWiz->SelectCurrentLanguage();
  XLumen::XLoadQtTranslations(AppWiz->Languages.CurrentLgID);  // later switches: Localize

  // 4. The skin and its page decorations.
  Skin = std::make_unique<TXQuorvinVovuDPRSkinData>();
  auto& methods = Skin->ComposeMethods();
  methods["Main"] = LinkLine(QString("<a href=\"%1\">Tips for getting your photos back</a>").arg(kSupportAddress));
  methods["Disk"] = LinkLine(
      "Never save anything to the card you are recovering from: every new file can overwrite a deleted photo.", true);
  methods["Finish"] = [](XLumen::IXComposer&) {};  // the finish page shows its picture there

  // 5. The engine; assembling it builds the window and its pages.
  Engine = XCreate<TXDPRWizardEngine>(Settings, Skin.get());

  // 6. The product's messages.
  Engine->DamagedCardMessage = {"It appears that this memory card is physically damaged!",
                                "You may be able to continue, but the process will be", "slow and results questionable."};
  Engine->DamagedCardButtons = "TXCmdQuorvinLearnStopContinue";
  Engine->DamagedCardQuestion = [](TXDREngineBase* engine) {
    const int r = XLumen::ShowMessageBox(Lines(engine->DamagedCardMessage), {}, XLumen::xiWarning,
                                         XLumen::XFrameClass<TXCmdQuorvinLearnStopContinue>, 7);
    return r == 6 ? drStop : drContinue;
  };
  // The window is told first: the application's quit closes every window, and a window not yet
  // terminating would ask whether to leave the found files.
  Engine->ShutdownApplication = [this] {
    if (TXDPRFrm* w = Window()) w->Terminate();
    XCoreApp()->Shutdown();
  };
  Engine->NothingFoundMessage = [] {
    XLumen::ShowMessageBox(Lines({"Program was unable to find any images!",
                                  "Check cables and connections and see if the memory card was properly inserted.",
                                  "Also make sure to select correct drive letter assigned to that card!"}),
                           {}, XLumen::xiWarning);
  };
  Engine->ExitMessage = [] {
    XLumen::ShowComposedMessageBox(ComposeParting, {}, XLumen::TXIcon("question_red"),
                                   XLumen::XFrameClass<XLumen::TXCmdClose>);
  };
  Engine->FinishLink = kFinishAddress;
  if (TXDPRFrm* w = Window()) AppWiz->OnBringToFront = [w] {
      w->showNormal();
      w->raise();
      w->activateWindow();
    };
  AppWiz->OnOpenImage = [this](const std::string& path) { OpenImageOnDiskPage(path); };
  AppWiz->OnTerminate = [this] {
    if (TXDPRFrm* w = Window()) w->Terminate();
  };

  // "Check for Updates" opens the news dialog with the product's identity.
  AppWiz->AppID = kProductAppID;
  AppWiz->AppRelease = kProductRelease;
  XNet::XNetIdentity().AppCode = AppWiz->AppID;
  XNet::XNetIdentity().ReleaseCode = AppWiz->AppRelease;
  XNet::XFillAppInfo();
  XNet::TXTocRequest request;
  request.ReleaseCode = kProductRelease;
  FCheckForUpdates = std::make_unique<XNet::TXCheckForUpdates>(TocDlg.get(), request);

  // 7. Texts, and the folder markers in texts that name files.
  XLumen::RegisterLocalizer(this, [this] { Localize(); });
  FolderExpander = RegisterTextFunction([](const std::string& text) { return XExpandFolderMacros(text); });
}

TUniQ::~TUniQ() {
  if (Settings) {
    // Everything saved here reaches the settings file in one write.
    XPlatform::TRegistryUpdate update;
    Settings->lgID = AppWiz ? AppWiz->Languages.CurrentLgID : Settings->lgID;
    Settings->SaveToRegistry(kProductRegKey);
    XNet::SaveNetSettings(kProductRegKey);
  }
  if (IXEngine* e = XAppEngine()) e->RemoveObserverObject(this);
  XLumen::UnregisterLocalizer(this);
  UnregisterTextFunction(std::exchange(FolderExpander, nullptr));
  XFreeAndNil(Engine);
  FCheckForUpdates.reset();
  TocDlg.reset();
  XFreeAndNil(NetEngine);
  XFreeAndNil(LicenseDlg);
  XFreeAndNil(HelpDlg);
  XFreeAndNil(AboutDlg);
  XFreeAndNil(Settings);
  XFreeAndNil(AppWiz);
}

TXDPRFrm* TUniQ::Window() const { return View() ? View()->Form : nullptr; }

void TUniQ::Localize() {
  LicenseDlg->Options()->Caption = XLumen::XText(XLumen::txtLicenceCaption).toStdString();
  LicenseDlg->LoadLanguageItem("dprlicense");
  HelpDlg->LoadLanguageItem("dprhelp");
  AboutDlg->Options()->ShowUserFrame = false;
  AboutDlg->Options()->ShowUpdatesButton = true;
  AboutDlg->Options()->LicenceAction = kLicenceAction;
  XLumen::XLoadQtTranslations(AppWiz->Languages.CurrentLgID);
}

void TUniQ::OnAction(IXNotification* n) {
  auto* a = n->AspectAs<TXActionAspect>();
  if (!a) return;
  switch (a->Action) {
    case xaHelp: HelpDlg->Execute(); break;
    case xaAbout: AboutDlg->Execute(); break;
    case XLumen::xaCheckForUpdates:
      XNet::XNetIdentity().AppCode = AppWiz->AppID;
      XNet::XNetIdentity().ReleaseCode = AppWiz->AppRelease;
      break;
    case -220: XLumen::OpenWebAddress(kSupportAddress); break;
    case kLicenceAction: LicenseDlg->Execute(); break;
    default: break;
  }
}

bool TUniQ::OpenImageOnDiskPage(const std::string& path) {
  TXDPRWizardViewGear* view = View();
  const QFileInfo image(QString::fromStdString(path));
  if (!view || !view->DiskFrame || !view->PageGear || !image.isFile()) return false;
  const TXDPRPageID page = view->PageGear->CurrentID();
  if (page != wpDisk && page != wpFinish) return false;
  view->PageGear->GoToPage(wpDisk);
  view->DiskFrame->OpenImage(image.absoluteFilePath());
  return true;
}

}  // namespace XDR
