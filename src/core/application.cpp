/*
 * Holds the process-wide application pieces: a lazily made core with its engine, a shutdown that
 * runs once, the single-instance mutex, the parsed program version, the argument list and the
 * global folders behind the "<exe>"-style markers. XCoreApp registers the window messages, creates
 * the core, whose Initialize makes the engine, and publishes that engine through XSetAppEngine; a
 * quit through Qt's aboutToQuit or WM_QUIT ends in TXAPCoreApp::Shutdown. XParams and XFolders may
 * be created before any QCoreApplication exists and fill themselves on the first call after one
 * does.
 */
#include "core/application.h"
#include "core/publishing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#ifndef QU_PROGRAM_VERSION
// Used only when the build supplies no QU_PROGRAM_VERSION; Program falls back to it when Qt has no
// application version.
#define QU_PROGRAM_VERSION "0.0.0.0"
#endif

namespace XCore {

namespace {

TXAPCoreApp* gCore = nullptr;
std::string gTitle;

}  // namespace

// --- application engine ----------------------------------------------------------------------

X_REGISTER_CLASS(TXAppEngine)

void TXAppEngine::Initialize() {
  TXEngine::Initialize();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The core pointer, not this engine, is copied into the lambda, and the slot does nothing when
    // that pointer is null.
    TXAPCoreApp* core = FCore;
    // Connected to the window object, so the connection goes with the engine.
    if (FHandleOwner)
      if (auto* hm = dynamic_cast<TXHandleManager*>(FHandleOwner.get()); hm && hm->Window())
        QObject::connect(app, &QCoreApplication::aboutToQuit, hm->Window()->Object(), [core] {
          if (core) core->Shutdown();
        });
  }
}

void TXAppEngine::WindowProc(XPlatform::TMessage& msg) {
  if (msg.Msg == XPlatform::WM_QUIT) {
    // WM_QUIT is consumed here and never reaches TXEngine::WindowProc.
    if (FCore) FCore->Shutdown();
    return;
  }
  if (msg.Msg == XPlatform::WM_TIMECHANGE) {
    // The time-change notification goes to this engine's observers; like WM_QUIT, the message
    // stops here.
    Notify(CreateSystemTimeChangedNotification(this));
    return;
  }
  TXEngine::WindowProc(msg);
}

// --- application core ------------------------------------------------------------------------

X_REGISTER_CLASS(TXAPCoreApp)

void TXAPCoreApp::Initialize() {
  TXInitializableObject::Initialize();
  // The engine is freed by this core's destructor.
  FEngine = XCreate<TXAppEngine>(this);
}

TXAPCoreApp::~TXAPCoreApp() {
  // The global engine is cleared first, and only when it is still this core's engine, so
  // XAppEngine() does not keep this core's freed engine.
  if (XAppEngine() == FEngine) XSetAppEngine(nullptr);
  XFreeAndNil(FEngine);
}

void TXAPCoreApp::Shutdown() {
  // exchange sets the flag and answers the old value, so a second call, for example the
  // aboutToQuit slot after WM_QUIT, returns at once.
  if (FShuttingDown.exchange(true)) return;
  try {
    if (FMutex) FMutex->Release();
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // quit() is skipped while Qt is already closing down; processEvents then runs whatever is
      // pending.
      if (!QCoreApplication::closingDown()) app->quit();
      QCoreApplication::processEvents();
    }
  } catch (...) {
  }
}

bool TXAPCoreApp::CreateInstanceMutex(const std::string& title) {
  auto m = std::make_unique<XPlatform::TNamedMutex>("Local\\" + title);
  // When the name already exists, m is discarded on return and FMutex keeps whatever it held.
  if (m->AlreadyExists()) return false;  // holds nothing; dropped here
  FMutex = std::move(m);
  return true;
}

TXAPCoreApp* XCoreApp() {
  if (!gCore) {
    XMsgActivateApplication();  // the messages are registered with the singletons
    XMsgProgress();
    XMsgTaskbarCreated();
    gCore = XCreate<TXAPCoreApp>();
    // A core made again after XFreeCoreApp publishes its own new engine here.
    XSetAppEngine(gCore->GetAppEngine());
  }
  return gCore;
}

void XFreeCoreApp() { XFreeAndNil(gCore); }

// False before the first XCoreApp call and after XFreeCoreApp.
bool XIsShuttingDown() { return gCore && gCore->IsShuttingDown(); }

std::string XApplicationTitle() {
  // A stored title wins; otherwise the Qt application name, or empty when no application object
  // exists.
  if (!gTitle.empty()) return gTitle;
  return QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
}

void XSetApplicationTitle(const std::string& title) { gTitle = title; }

bool XCheckSingleInstance(const std::string& title) {
  // An empty title means the application title, e.g. "Uninstall" after RunUninstaller set the
  // application name and no title was stored.
  return XCoreApp()->CreateInstanceMutex(title.empty() ? XApplicationTitle() : title);
}

bool XInstanceRunning(const std::string& title) { return XPlatform::NamedMutexExists("Local\\" + title); }

// --- application object ----------------------------------------------------------------------

X_REGISTER_CLASS(TXAPApp)

void TXAPApp::RegisterComponent(TXComponent* c) {
  // Null and an already listed component are ignored, and ComponentsChanged runs only when the
  // list really changed.
  if (!c || std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) return;
  FComponents.push_back(c);
  ComponentsChanged();
}

void TXAPApp::UnregisterComponent(TXComponent* c) {
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  ComponentsChanged();
}

std::string TXAPApp::GetVersionText() const { return TXAPVersion::Program().ToString(); }

TXAPApp* XApp() {
  static TXAPApp* app = XCreate<TXAPApp>();
  return app;
}

// --- versions --------------------------------------------------------------------------------

TXAPVersion TXAPVersion::Parse(const std::string& text) {
  TXAPVersion v;
  uint32_t* fields[4] = {&v.Major, &v.Minor, &v.Release, &v.Build};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    int64_t n = 0;
    *fields[i] = XTextToInt64(part, n) && n >= 0 && n <= UINT32_MAX && part.find_first_of("$xX") == std::string::npos
                     ? static_cast<uint32_t>(n)
                     : 0;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

TXAPVersion TXAPVersion::Program() {
  if (QCoreApplication::instance()) {
    std::string v = QCoreApplication::applicationVersion().toStdString();
    if (!v.empty()) return Parse(v);
  }
  return Parse(QU_PROGRAM_VERSION);
}

std::string TXAPVersion::ToString() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
         std::to_string(Build);
}

int TXAPVersion::Compare(const TXAPVersion& o) const {
  const uint32_t a[4] = {Build, Major, Minor, Release}, b[4] = {o.Build, o.Major, o.Minor, o.Release};
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// --- parameters ------------------------------------------------------------------------------

X_REGISTER_CLASS(TXAPParams)

void TXAPParams::Setup() {
  if (!QCoreApplication::instance()) return;
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  // argv[0] is replaced by Qt's program file path, so ProgramPath is that path rather than the
  // typed command.
  if (!args.empty()) args[0] = QCoreApplication::applicationFilePath().toStdString();
  SetArguments(args);
}

void TXAPParams::SetArguments(const std::vector<std::string>& args) {
  FArgs = args;
  FProgramPath = args.empty() ? std::string() : args[0];
}

int TXAPParams::IndexOf(const std::string& sw) const {
  std::string s = XLowerCase(sw);
  // Example: "/file:" matches the argument "/FILE:a.xui" by prefix, while "/admin" matches only a
  // whole "/admin" in any letter case.
  bool prefix = s.find(':') != std::string::npos;
  for (size_t i = 0; i < FArgs.size(); ++i) {
    std::string a = XLowerCase(FArgs[i]);
    if (prefix ? a.compare(0, s.size(), s) == 0 : a == s) return static_cast<int>(i);
  }
  return -1;
}

TXAPParams* XParams() {
  static TXAPParams* p = XCreate<TXAPParams>();
  // Made before the application existed: the arguments come with the first call after it.
  static std::atomic<bool> filled{false};
  // exchange lets only one caller run Setup, and arguments already given through SetArguments are
  // kept; before an application exists nothing is marked, so a later call still fills them.
  if (!filled.load() && QCoreApplication::instance() && !filled.exchange(true) && p->Args().empty()) p->Setup();
  return p;
}

// --- folders ---------------------------------------------------------------------------------

TXGlobalFolders& XFolders() {
  static TXGlobalFolders* f = [] {
    auto* g = new TXGlobalFolders;
    std::string tmp = QDir::tempPath().toStdString();
    // An empty temp path becomes "/tmp", and a trailing "/" is added so "<tmp>" can be followed
    // directly by a file name.
    if (tmp.empty()) tmp = "/tmp";
    if (tmp.back() != '/') tmp += '/';
    g->TempFolder = tmp;
    return g;
  }();
  static bool set = false;  // taken from the running program once there is an application
  // A ProgramFolder already filled by a direct XSetupFolders call skips this branch.
  if (!set && f->ProgramFolder.empty() && QCoreApplication::instance()) {
    // set is raised before XSetupFolders, whose own XFolders call would otherwise enter this
    // branch again.
    set = true;
    std::string path = QCoreApplication::applicationFilePath().toStdString();
    if (!path.empty()) XSetupFolders(path);
  }
  return *f;
}

void XSetupFolders(const std::string& programPath) {
  TXGlobalFolders& f = XFolders();
  QFileInfo fi(QString::fromStdString(programPath));
  f.ProgramFileName = fi.absoluteFilePath().toStdString();
  std::string dir = fi.absolutePath().toStdString();
  // Example: "/opt/u/tamsun4" gives ProgramFolder "/opt/u/" and ProgramFileName "/opt/u/tamsun4".
  if (dir.empty() || dir.back() != '/') dir += '/';
  f.ProgramFolder = dir;
}

std::string XExpandFolderMacros(const std::string& text) {
  // Text without "<" is returned unchanged without touching XFolders.
  if (text.find('<') == std::string::npos) return text;
  const TXGlobalFolders& f = XFolders();
  // Replaced values are appended and not scanned again, and an unknown marker such as "<foo>" is
  // copied character by character as it is.
  const std::pair<const char*, const std::string*> markers[] = {{"<exen>", &f.ProgramFileName},
                                                                {"<exe>", &f.ProgramFolder},
                                                                {"<data>", &f.DataFolder},
                                                                {"<tmp>", &f.TempFolder},
                                                                {"<win>", &f.OSFolder}};
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '<')
      for (const auto& [m, value] : markers) {
        size_t n = std::char_traits<char>::length(m);
        if (text.compare(i, n, m) == 0) {
          r += *value;
          i += n;
          replaced = true;
          break;
        }
      }
    if (!replaced) r += text[i++];
  }
  return r;
}

uint32_t XMsgActivateApplication() {
  // Each number is registered on the first call and kept in the function-local static.
  static const uint32_t m = XPlatform::RegisterWindowMessage("TSMActivateApplication");
  return m;
}
uint32_t XMsgProgress() {
  static const uint32_t m = XPlatform::RegisterWindowMessage("XM_Progress");
  return m;
}
uint32_t XMsgTaskbarCreated() {
  static const uint32_t m = XPlatform::RegisterWindowMessage("TaskbarCreated");
  return m;
}

}  // namespace XCore
