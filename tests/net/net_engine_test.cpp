// Network jobs against the reference server on 127.0.0.1.
#include "net/net_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/application.h"
#include "formats/filer_base.h"
#include "net/net_answer.h"
#include "net/net_settings.h"
#include "net/news_fetch.h"
#include "net/packed_names.h"
#include "net/request_params.h"
#include "news_samples.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "reference_server.h"

using namespace XNet;
namespace fs = std::filesystem;

namespace {

// Keeps the bytes of the answer's payload.
class RecordingFiler : public XCore::TXFiler {
public:
  // Loaded keeps the payload of the last load, and Loads counts calls, so a test can tell whether
  // the answer reached the filer at all.
  std::string Loaded;
  int Loads = 0;

protected:
  // The whole payload stream is read as raw bytes.
  bool DoLoad(XPlatform::TStream& s, XCore::IXWorker*) override {
    Loaded = XCore::ReadWholeStream(s);
    ++Loads;
    return true;
  }
  // Saving is refused, because the engine only loads answers into this filer.
  bool DoSave(XPlatform::TStream&, XCore::IXWorker*) override { return false; }
};

// Records what the engine tells a download dialog.
class FakeDialog : public IXNetDialog {
public:
  // The log is shared, so it survives the dialog the engine makes and destroys. Progress keeps
  // every report in order, and the last one carries the final total.
  struct Log {
    int Starts = 0, Finishes = 0;
    bool Success = false;
    std::string Text, Target;
    std::vector<std::string> Offered;
    std::vector<TXNetProgress> Progress;
  };
  explicit FakeDialog(std::shared_ptr<Log> log) : L(std::move(log)) {}
  void NetStart(uint32_t, const std::string&) override { ++L->Starts; }
  void NetTarget(const std::string& path) override { L->Target = path; }
  void NetProgress(const TXNetProgress& p) override { L->Progress.push_back(p); }
  void NetFinish(bool success, const std::string& text, const std::vector<std::string>& offered) override {
    ++L->Finishes;
    L->Success = success;
    L->Text = text;
    L->Offered = offered;
  }
  // Always reports the dialog as not showing.
  bool NetShowing() const override { return false; }
  std::shared_ptr<Log> L;
};

// A copy of the job's results taken inside the completion callback. The callback writes into a
// shared Outcome, so the values stay readable after the engine frees the job.
struct Outcome {
  bool Done = false;
  uint32_t Code = 0;
  std::string Detail;
  std::vector<std::string> Servers;
  std::vector<std::string> MemoryData;
};

// The reference server writes one JSON object per request per line. A missing log gives an empty
// list, which the tests read as "no request arrived".
std::vector<QJsonObject> ReadLog(const QString& path) {
  std::vector<QJsonObject> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
  return out;
}

// With no field given, every request of the method counts. Otherwise only those whose form field
// equals value count.
int CountRequests(const std::vector<QJsonObject>& log, const QString& method, const QString& field = {},
                  const QString& value = {}) {
  int n = 0;
  for (const QJsonObject& e : log)
    if (e["method"].toString() == method &&
        (field.isEmpty() || e["fields"].toObject()[field].toString() == value))
      ++n;
  return n;
}

class NetJobs : public ::testing::Test {
protected:
  // Every server serves the entries folder: two placeholder .tocitem files and a files/ folder for
  // downloads.
  void SetUp() override {
    NetTestApp();
    ASSERT_TRUE(Dir.isValid());
    Entries = Dir.filePath("entries");
    QDir().mkpath(Entries + "/files");
    Write(Entries + "/one.tocitem", "first entry bytes");
    Write(Entries + "/two.tocitem", "second entry bytes");
    Engine = XCore::XCreate<TXNetEngine>();
    // A stalled server is given up after one second.
    Engine->HttpOptions.ReadTimeoutSeconds = 1;  // a stalled server is given up after a second
    // These counters let tests check that every activation of the engine is matched by a
    // deactivation.
    Engine->OnActivate = [this] { ++Activations; };
    Engine->OnDeactivate = [this] { ++Deactivations; };
  }
  void TearDown() override {
    // The engine is freed first, stopping its jobs, and only then are the servers dropped.
    XCore::XFree(Engine);
    Servers.clear();
  }

  static void Write(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // A server with its own request log; extra arguments select its behaviour.
  ReferenceServer& Serve(QStringList args) {
    // Each server's log is named after its position, so Logs[i] belongs to Servers[i]. The
    // returned reference points at a heap object, so later pushes do not move it.
    auto s = std::make_unique<ReferenceServer>();
    const QString log = Dir.filePath("log" + QString::number(Servers.size()) + ".jsonl");
    Logs.push_back(log);
    args << "--entries" << Entries << "--log" << log;
    EXPECT_TRUE(s->Start(args)) << s->Error;
    Servers.push_back(std::move(s));
    return *Servers.back();
  }

  // An in-memory script job that asks the given servers in order. It also carries the parameters
  // for a server-list request and a check request, and it delivers the answer's payload to
  // Recorder.
  std::unique_ptr<TXInternetDataFiler> ScriptFiler(const std::vector<std::string>& servers) {
    auto f = Engine->NewFiler();
    f->JobFlags = njInMemory | njScript;
    for (const std::string& s : servers) f->Servers()->AddDomain(s);
    f->ScriptPath = TocScriptPath();
    f->ServerListScriptPath = ServerListScriptPath();
    f->ServerListParams = {"app=qu", "cgi=toc"};
    f->MainParams = {"app=qu", "ids=r4"};
    f->CheckParams = {"cgi=check"};
    f->AnswerFiler = &Recorder;
    return f;
  }

  // afterStart runs right after the job starts, so a test can act on the running job, for example
  // cancel it. The wait allows up to 30 s.
  Outcome Run(std::unique_ptr<TXInternetDataFiler> filer, uint32_t dialogFlags = 0,
              const std::function<void(TXNetWrapper*)>& afterStart = {}) {
    auto out = std::make_shared<Outcome>();
    TXNetWrapper* job = Engine->Start(std::move(filer), "test", dialogFlags, [out](TXNetWrapper* w) {
      out->Done = true;
      out->Code = w->ResultCode();
      out->Detail = w->ResultDetail();
      out->Servers = w->Filer()->Servers()->Domains();
      for (int i = 0; i < w->Filer()->Files()->Count(); ++i) out->MemoryData.push_back(w->Filer()->Files()->File(i)->Data);
    });
    if (afterStart) afterStart(job);
    EXPECT_TRUE(WaitUntil([&] { return out->Done; }, 30000)) << "the job did not end";
    return *out;
  }

  QTemporaryDir Dir;
  QString Entries;
  TXNetEngine* Engine = nullptr;
  RecordingFiler Recorder;
  std::vector<std::unique_ptr<ReferenceServer>> Servers;
  std::vector<QString> Logs;
  int Activations = 0, Deactivations = 0;
};

// Each case starts a fresh server in one mode and expects the code that ends the job, and whether
// the payload reached the filer. Payload formats and the mapping of answer codes mirror the
// ParseCgiAnswer cases. A size cap, HTTP errors, resets, stalls and a redirect end the job as
// network failures.
TEST_F(NetJobs, ScriptAnswersEndTheJobWithTheirCodes) {
  struct Case {
    const char* mode;
    uint32_t code;
    bool loaded;
  } cases[] = {
      {"ok", XCore::errNone, true},           {"format1", XCore::errNone, true},
      {"format9", XCore::errNone, false},     {"code2", errNetNothingNew, false},
      {"code3", errNetRefused, false},        {"code7", XCore::errReadFailed, false},
      {"badcode", XCore::errReadFailed, false}, {"nostatus", XCore::errReadFailed, false},
      {"badtags", XCore::errReadFailed, false}, {"huge", XCore::errReadFailed, false},
      {"hugelength", XCore::errReadFailed, false}, {"http500", XCore::errNetwork, false},
      {"reset", XCore::errNetwork, false},    {"stall", XCore::errNetwork, false},
      {"stallheaders", XCore::errNetwork, false}, {"redirect", XCore::errNetwork, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Recorder.Loaded.clear();
    Recorder.Loads = 0;
    // The server list names the same server, so a failing server is asked twice and the
    // code of its answer is what ends the job.
    ReferenceServer& s = Serve({"--mode", c.mode, "--servers", "self", "--redirect-to", "/files/none"});
    Outcome o = Run(ScriptFiler({s.Url()}));
    EXPECT_EQ(o.Code, c.code) << o.Detail;
    EXPECT_EQ(Recorder.Loads > 0, c.loaded);
    if (c.loaded) {
      // A loaded payload holds the served entries: the name of the first one and the bytes of the
      // second one.
      EXPECT_NE(Recorder.Loaded.find("<toc_item name=\"one\">"), std::string::npos) << Recorder.Loaded;
      EXPECT_NE(Recorder.Loaded.find("second entry bytes"), std::string::npos);
    }
  }
  // Across all sixteen jobs, every activation was matched by a deactivation.
  EXPECT_EQ(Activations, Deactivations);
}

TEST_F(NetJobs, EachFailingServerIsPassedForTheNext) {
  std::vector<std::string> list;
  // Five servers each fail in a different way, a dead port follows them, and a working server
  // comes last.
  for (const char* mode : {"stall", "reset", "http500", "code7", "nostatus"}) list.push_back(Serve({"--mode", mode}).Url());
  list.push_back("http://127.0.0.1:1");  // nobody listens
  ReferenceServer& good = Serve({});
  list.push_back(good.Url());
  Outcome o = Run(ScriptFiler(list));
  EXPECT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(o.Servers, list);  // no refresh was needed
  auto log = ReadLog(Logs.back());
  // Only the working server got the main request, and it got it exactly once.
  EXPECT_EQ(CountRequests(log, "POST", "ids", "r4"), 1);
  // No failing server was asked for a new server list, because a later server in the list
  // answered.
  for (size_t i = 0; i + 1 < Logs.size(); ++i) EXPECT_EQ(CountRequests(ReadLog(Logs[i]), "POST", "cgi", "toc"), 0);
}

// The listed server fails both its main and its server-list requests. The built-in server also
// fails the main request, but it lists fresh, so the job switches to fresh and keeps it as its
// only server. Logs[1] belongs to fresh and Logs[2] to the built-in directory.
TEST_F(NetJobs, ServerListIsRefreshedWhenNoServerAnswers) {
  ReferenceServer& dead = Serve({"--mode", "http500", "--servers-mode", "http500"});
  ReferenceServer& fresh = Serve({});
  ReferenceServer& directory = Serve({"--mode", "http500", "--servers", QString::fromStdString(fresh.Url())});
  auto filer = ScriptFiler({dead.Url()});
  filer->BuiltInServers = {directory.Url()};
  Outcome o = Run(std::move(filer));
  EXPECT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(o.Servers, std::vector<std::string>{fresh.Url()});
  // The built-in server was asked for the list with the server-list parameters.
  auto log = ReadLog(Logs[2]);
  ASSERT_EQ(CountRequests(log, "POST", "cgi", "toc"), 1);
  EXPECT_EQ(CountRequests(ReadLog(Logs[1]), "POST", "ids", "r4"), 1);
}

// The first block serves only addresses that must be refused: a file URL, ftp, a path climbing
// out, a space, and an empty entry. Nothing is left, so the list stays as it was. The second block
// serves 40 entries, and the kept list is cut to kMaxServers.
TEST_F(NetJobs, RefreshedListIsBoundedAndFiltered) {
  {
    // Addresses no job may be sent to; nothing acceptable is left, so the job fails.
    ReferenceServer& s = Serve({"--mode", "http500", "--servers", "file:///etc/passwd", "ftp://127.0.0.1/x",
                                "x.example/../y", "a b", ""});
    Outcome o = Run(ScriptFiler({s.Url()}));
    EXPECT_EQ(o.Code, XCore::errNetwork);
    EXPECT_EQ(o.Servers, std::vector<std::string>{s.Url()});
  }
  {
    QStringList args{"--mode", "http500", "--servers"};
    for (int i = 0; i < 40; ++i) args << "http://127.0.0.1:" + QString::number(i + 1);
    ReferenceServer& s = Serve(args);
    Outcome o = Run(ScriptFiler({s.Url()}));
    EXPECT_EQ(o.Code, XCore::errNetwork);
    EXPECT_EQ(o.Servers.size(), size_t(TXSimpleTagCgiNetFilerThread::kMaxServers));
  }
}

// With a server list nested too deep, the answer is refused, so the old list is kept and the job
// fails.
TEST_F(NetJobs, DeeplyNestedServerListIsRefused) {
  ReferenceServer& s = Serve({"--mode", "http500", "--servers-mode", "deep", "--servers", "self"});
  Outcome o = Run(ScriptFiler({s.Url()}));
  EXPECT_EQ(o.Code, XCore::errNetwork);
  EXPECT_EQ(o.Servers, std::vector<std::string>{s.Url()});  // the list was not taken
}

TEST_F(NetJobs, PlainHttpServersAreNotAsked) {
  ReferenceServer& s = Serve({});
  // The same server through a name: plain HTTP is used only to the loopback address itself.
  std::string byName = s.Url();
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  Outcome o = Run(ScriptFiler({byName}));
  EXPECT_EQ(o.Code, XCore::errNetwork);
  EXPECT_TRUE(ReadLog(Logs.back()).empty());
}

// The check request returns check_dates.txt. The main request is sent only when a served date is
// equal to or later than LastUpdate; otherwise the job ends as nothing new. OnCheckFileUpdates is
// raised only when the job goes on to succeed. The dialog is made through the factory because
// ndShow is passed.
TEST_F(NetJobs, CheckRequestDecidesWhetherToAsk) {
  Write(Entries + "/check_dates.txt", "2026.11.02 08:00\r\n2026.12.01 10:30\r\n");
  struct Case {
    double lastUpdate;
    uint32_t code;
    int mainRequests;
  } cases[] = {
      {XPlatform::EncodeDateTime(2026, 12, 1, 10, 30), XCore::errNone, 1},  // equal is new
      {XPlatform::EncodeDateTime(2026, 10, 1), XCore::errNone, 1},
      {XPlatform::EncodeDateTime(2026, 12, 1, 10, 31), errNetNothingNew, 0},
  };
  for (const Case& c : cases) {
    ReferenceServer& s = Serve({});
    auto filer = ScriptFiler({s.Url()});
    filer->JobFlags |= njCheckFirst;
    filer->LastUpdate = c.lastUpdate;
    auto log = std::make_shared<FakeDialog::Log>();
    Engine->DialogFactory = [log](TXNetWrapper&) { return std::make_unique<FakeDialog>(log); };
    int raised = 0;
    Engine->OnCheckFileUpdates = [&raised](TXNetWrapper*) { ++raised; };
    Outcome o = Run(std::move(filer), ndShow);
    EXPECT_EQ(o.Code, c.code) << o.Detail;
    EXPECT_EQ(raised, c.code == XCore::errNone ? 1 : 0);
    auto requests = ReadLog(Logs.back());
    EXPECT_EQ(CountRequests(requests, "POST", "cgi", "check"), 1);
    EXPECT_EQ(CountRequests(requests, "POST", "ids", "r4"), c.mainRequests);
    // Nothing new is no failure: the dialog gets no error text.
    EXPECT_EQ(log->Finishes, 1);
    EXPECT_TRUE(log->Success);
    if (c.code == errNetNothingNew) {
      EXPECT_TRUE(log->Text.empty());
    }
  }
}

// The referer and agent are fixed strings. The "odd" value mixes &, =, space, + and a non-ASCII
// letter, and it arrives unchanged, which shows that the form fields are encoded correctly.
TEST_F(NetJobs, RequestsCarryRefererAgentAndFormFields) {
  ReferenceServer& s = Serve({});
  auto filer = ScriptFiler({s.Url()});
  filer->MainParams = {"app=qu", "ids=r4", "lociso=hr-HR", "odd=a&b=c d+é"};
  ASSERT_EQ(Run(std::move(filer)).Code, XCore::errNone);
  auto log = ReadLog(Logs.back());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["referer"].toString(), "XNet Client 1.0");
  EXPECT_EQ(log[0]["agent"].toString(), "Mozilla/3.0 (compatible; Indy Library; XNet)");
  QJsonObject fields = log[0]["fields"].toObject();
  EXPECT_EQ(fields["lociso"].toString(), "hr-HR");
  EXPECT_EQ(fields["odd"].toString(), QString::fromUtf8("a&b=c d+é"));
}

// The proxy variables point at a port where nothing listens, so the job would fail if it honoured
// them.
TEST_F(NetJobs, EnvironmentProxyIsNotUsed) {
  ReferenceServer& s = Serve({});
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  Outcome o = Run(ScriptFiler({s.Url()}));
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(o.Code, XCore::errNone) << o.Detail;
}

TEST_F(NetJobs, CancelEndsAStalledJob) {
  // The read timeout is raised so that the cancel, not the timeout, is what ends the stalled job.
  Engine->HttpOptions.ReadTimeoutSeconds = 30;
  ReferenceServer& s = Serve({"--mode", "stall"});
  Outcome o = Run(ScriptFiler({s.Url()}), 0, [](TXNetWrapper* job) {
    // The condition is never true, so this waits the full 300 ms before cancelling.
    WaitUntil([] { return false; }, 300);
    job->Cancel();
  });
  EXPECT_EQ(o.Code, XCore::errCancelled);
}

// Once the job has finished, the engine frees it on its own, and there is exactly one activation
// and one deactivation.
TEST_F(NetJobs, FinishedJobsAreFreedAndTheEngineStopsRunningOnes) {
  ReferenceServer& s = Serve({});
  ASSERT_EQ(Run(ScriptFiler({s.Url()})).Code, XCore::errNone);
  EXPECT_TRUE(WaitUntil([&] { return Engine->JobCount() == 0; }, 5000));
  EXPECT_EQ(Activations, 1);
  EXPECT_EQ(Deactivations, 1);

}

// Run twice: once with OnListFiles adding a file and once with it adding nothing. The hook runs
// exactly once per job, on the main thread. A listed file is fetched into memory, and an empty
// list ends the job as nothing new. OnCheckFileUpdates is never raised, because njCheckFirst is
// not set.
TEST_F(NetJobs, ListedFilesAreFilledOnTheMainThreadThenFetched) {
  Write(Entries + "/files/listed.bin", "listed bytes");
  ReferenceServer& s = Serve({});
  const std::string address = s.Url() + "/files/listed.bin";
  for (bool listSomething : {true, false}) {
    auto filer = ScriptFiler({s.Url()});
    filer->JobFlags |= njDownloadListed;
    int calls = 0, raised = 0;
    bool onMain = false;
    filer->OnListFiles = [&](TXInternetDataFiler& f) {
      ++calls;
      onMain = XPlatform::IsMainThread();
      if (listSomething) f.Files()->AddAs<TXNetFileItem>()->Address = address;
    };
    Engine->OnCheckFileUpdates = [&raised](TXNetWrapper*) { ++raised; };  // no check request: never
    Outcome o = Run(std::move(filer));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(raised, 0);
    if (listSomething) {
      EXPECT_EQ(o.Code, XCore::errNone) << o.Detail;
      EXPECT_EQ(o.MemoryData, std::vector<std::string>{"listed bytes"});
    } else {
      EXPECT_EQ(o.Code, errNetNothingNew);
    }
  }
}

TEST_F(NetJobs, AJobWaitingForTheMainThreadStillStopsWithItsEngine) {
  ReferenceServer& s = Serve({});
  auto filer = ScriptFiler({s.Url()});
  filer->JobFlags |= njDownloadListed;
  int calls = 0;
  filer->OnListFiles = [&calls](TXInternetDataFiler&) { ++calls; };
  Engine->Start(std::move(filer), "waiting", 0, {});
  // No events run meanwhile: the thread has the answer and waits for the main thread to list.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  XCore::XFree(Engine);  // must not wait for a main thread that is busy right here
  Engine = nullptr;
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);  // the job is gone: its hook never runs afterwards
}

TEST(NetAppInfo, TheProgramsOwnEntryIsFilledAtStartUp) {
  XNetIdentity().AppCode = "qu";
  XFillAppInfo();
  const TXAppInfoItem& a = XAppInfo();
  EXPECT_EQ(a.Path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(a.Version, XCore::TXAPVersion::Program().ToString());
  EXPECT_EQ(a.AppID, "qu");
}

// A server that answers nothing, stops after its headers, or trickles. The engine is recreated
// each round, because the previous round freed it. After 300 ms the job is still running, freeing
// the engine must take under 2 s, and the completion callback must never run.
TEST_F(NetJobs, ProgramExitIsNeverHeldUpByAJob) {
  // A server that answers nothing, stops after the headers or trickles: freeing the engine (as
  // the program's exit does) stops the thread within 2 s instead of waiting for the server.
  for (const char* mode : {"stallheaders", "stall", "trickle"}) {
    if (!Engine) Engine = XCore::XCreate<TXNetEngine>();
    Engine->HttpOptions.ReadTimeoutSeconds = 30;
    ReferenceServer& s = Serve({"--mode", mode});
    bool called = false;
    Engine->Start(ScriptFiler({s.Url()}), mode, 0, [&](TXNetWrapper*) { called = true; });
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(Engine->RunningCount(), 1) << mode;
    const auto start = std::chrono::steady_clock::now();
    XCore::XFree(Engine);
    Engine = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << mode;
    QCoreApplication::processEvents();
    EXPECT_FALSE(called) << mode;  // a job freed with its engine reports nothing afterwards
  }
}

// The callback posts the engine's free message and then runs the event loop. The job must still be
// counted and readable during that loop, and it is freed only after the callback returns.
TEST_F(NetJobs, JobIsNotFreedWhileItsCallbackRunsAnEventLoop) {
  // A callback may show a window; the engine's free message must not take the job meanwhile.
  ReferenceServer& s = Serve({});
  bool done = false;
  int jobsDuringLoop = -1;
  uint32_t codeAfterLoop = 99;
  Engine->Start(ScriptFiler({s.Url()}), "loop", 0, [&](TXNetWrapper* w) {
    XPlatform::PostMessage(Engine->GetHandle(), TXNetEngine::WM_NET_FREE_JOBS);
    QCoreApplication::processEvents();
    jobsDuringLoop = Engine->JobCount();
    codeAfterLoop = w->ResultCode();
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  EXPECT_EQ(jobsDuringLoop, 1);
  EXPECT_EQ(codeAfterLoop, XCore::errNone);
  EXPECT_TRUE(WaitUntil([&] { return Engine->JobCount() == 0; }, 5000));
}

// StartTocFetch takes its servers and read timeout from the global XNetSettings, so the server
// list is cleared after each case to keep it from reaching later code. The last request must carry
// the full set of main-request fields, with ids set and no idw.
TEST_F(NetJobs, NewsFetchBringsTheServersEntries) {
  // Real entries in place of the placeholder files.
  QFile::remove(Entries + "/one.tocitem");
  QFile::remove(Entries + "/two.tocitem");
  TXTocCollection made;
  SetPicture(AddEntry(made, "update", XPlatform::EncodeDateTime(2026, 12, 1), "news", "Version 9"), 64, 48, Qt::darkBlue);
  AddEntry(made, "tip", 0, "tips", "A tip");
  for (int i = 0; i < made.Count(); ++i) WriteEntryFile(Entries.toStdString(), made.Entry(i));
  XNetIdentity().AppCode = "qu";
  XNetIdentity().ReleaseCode = "r4";

  struct Case {
    const char* mode;
    uint32_t code;
    std::vector<std::string> names;
  } cases[] = {
      {"ok", XCore::errNone, {"tip", "update"}},
      {"badentry", XCore::errNone, {"tip", "update"}},  // the broken entry is left out
      {"code2", errNetNothingNew, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ReferenceServer& s = Serve({"--mode", c.mode});
    XNetSettings().ServerList = s.Url();
    XNetSettings().ReadTimeout = 1;
    bool done = false;
    uint32_t code = 0;
    std::vector<std::string> names;
    TXTocRequest request;
    request.ReleaseCode = "r4";
    request.DialogFlags = 0;
    StartTocFetch(*Engine, request, [&](uint32_t r, const std::string&, TXTocEntries& entries) {
      done = true;
      code = r;
      if (entries)
        for (int i = 0; i < entries->Count(); ++i) names.push_back(entries->Entry(i)->Name);
    });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    XNetSettings().ServerList.clear();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(names, c.names);
    auto log = ReadLog(Logs.back());
    ASSERT_FALSE(log.empty());
    QJsonObject fields = log.back()["fields"].toObject();
    for (const char* f : {"app", "release", "ids", "scr", "scrr", "lg", "lgiso", "loc", "locp", "lociso", "version"})
      EXPECT_TRUE(fields.contains(f)) << f;
    EXPECT_EQ(fields["ids"].toString(), "r4");
    EXPECT_FALSE(fields.contains("idw"));
  }
}

// --- downloads ---------------------------------------------------------------------------------

class NetDownloads : public NetJobs {
protected:
  // The payload is a byte pattern of 300000 bytes, so a lost or moved chunk changes the result.
  // get.cgi serves the same bytes under a script-like address. The target's folders do not exist
  // yet, and every dialog writes into the one DialogLog.
  void SetUp() override {
    NetJobs::SetUp();
    Payload.resize(300000);
    for (size_t i = 0; i < Payload.size(); ++i) Payload[i] = static_cast<char>((i * 7919) >> 3);
    Write(Entries + "/files/a.bin", Payload);
    Write(Entries + "/files/get.cgi", Payload);
    Target = Dir.filePath("out/sub/a.bin").toStdString();
    DialogLog = std::make_shared<FakeDialog::Log>();
    Engine->DialogFactory = [this](TXNetWrapper&) { return std::make_unique<FakeDialog>(DialogLog); };
  }
  // By default the dialog is shown and offers to open the file. With inMemory set, the bytes land
  // in the filer's Files rather than on disk.
  Outcome Download(const std::string& url, const std::string& target, uint32_t flags = ndShow | ndOfferOpen,
                   bool inMemory = false) {
    auto out = std::make_shared<Outcome>();
    TXNetWrapper* job = Engine->Download("file", url, flags, inMemory, {}, target, [out](TXNetWrapper* w) {
      out->Done = true;
      out->Code = w->ResultCode();
      out->Detail = w->ResultDetail();
      for (int i = 0; i < w->Filer()->Files()->Count(); ++i) out->MemoryData.push_back(w->Filer()->Files()->File(i)->Data);
    });
    EXPECT_NE(job, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return out->Done; }, 30000));
    return *out;
  }
  // Lists the entries whose names contain ".~tmp", the temporary suffix. A missing folder gives an
  // empty list through the error code, not an exception.
  static std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().string().find(".~tmp") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
  std::string Payload, Target;
  std::shared_ptr<FakeDialog::Log> DialogLog;
};

// The size comes from a HEAD request, then the file arrives with one GET under a temporary name.
// The missing out/sub folders are created, and no temporary is left behind.
TEST_F(NetDownloads, FileArrivesThroughATemporaryName) {
  ReferenceServer& s = Serve({});
  Outcome o = Download(s.Url("/files/a.bin"), Target);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(Read(Target), Payload);
  EXPECT_TRUE(Leftovers(fs::path(Target).parent_path()).empty());
  auto log = ReadLog(Logs.back());
  EXPECT_EQ(CountRequests(log, "HEAD"), 1);
  EXPECT_EQ(CountRequests(log, "GET"), 1);
  // The dialog saw the target, progress against the size HEAD gave, and the file to offer.
  EXPECT_EQ(DialogLog->Target, Target);
  ASSERT_FALSE(DialogLog->Progress.empty());
  EXPECT_EQ(DialogLog->Progress.back().Total, static_cast<int64_t>(Payload.size()));
  EXPECT_TRUE(DialogLog->Success);
  EXPECT_EQ(DialogLog->Offered, std::vector<std::string>{Target});
}

// A .cgi address skips HEAD, so the download runs with no known size.
TEST_F(NetDownloads, ScriptAddressGetsNoHeadAndAnUnknownSize) {
  ReferenceServer& s = Serve({});
  Outcome o = Download(s.Url("/files/get.cgi"), Target);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(Read(Target), Payload);
  EXPECT_EQ(CountRequests(ReadLog(Logs.back()), "HEAD"), 0);
}

TEST_F(NetDownloads, IntoMemoryAndItsBound) {
  ReferenceServer& s = Serve({});
  Outcome o = Download(s.Url("/files/a.bin"), "", ndShow, true);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  ASSERT_EQ(o.MemoryData.size(), 1u);
  EXPECT_EQ(o.MemoryData[0], Payload);
  // Both oversized modes hit the memory bound and end as read failures, leaving no data or only
  // empty data.
  for (const char* mode : {"huge", "hugelength"}) {
    ReferenceServer& big = Serve({"--file-mode", mode});
    Outcome b = Download(big.Url("/files/a.bin"), "", ndShow, true);
    EXPECT_EQ(b.Code, XCore::errReadFailed) << mode;
    EXPECT_TRUE(b.MemoryData.empty() || b.MemoryData[0].empty()) << mode;
  }
}

// For each failing mode, the old file at the target is unchanged, no temporary is left, and the
// dialog reports failure with a text.
TEST_F(NetDownloads, FailedTransferKeepsTheOldTargetAndLeavesNoTemporary) {
  fs::create_directories(fs::path(Target).parent_path());
  Write(QString::fromStdString(Target), "the old file");
  for (const char* mode : {"reset", "stall", "http500"}) {
    ReferenceServer& s = Serve({"--file-mode", mode});
    Outcome o = Download(s.Url("/files/a.bin"), Target);
    EXPECT_EQ(o.Code, XCore::errNetwork) << mode;
    EXPECT_EQ(Read(Target), "the old file") << mode;
    EXPECT_TRUE(Leftovers(fs::path(Target).parent_path()).empty()) << mode;
    EXPECT_FALSE(DialogLog->Success);
    EXPECT_FALSE(DialogLog->Text.empty());
  }
}

// The target's parent path runs through a regular file. The job ends with errNetFileWrite, its
// detail is the target path, and the dialog text names it. The neighbouring folder and file are
// untouched.
TEST_F(NetDownloads, UnwritableTargetsReportTheFileAndLeaveNoTemporary) {
  ReferenceServer& s = Serve({});
  const fs::path root = Dir.filePath("unwritable").toStdString();
  fs::create_directories(root / "adir");
  Write(QString::fromStdString((root / "afile").string()), "x");
  const std::string targets[] = {
      (root / "afile" / "a.bin").string(),  // a folder on the way is a file
  };
  for (const std::string& t : targets) {
    SCOPED_TRACE(t);
    Outcome o = Download(s.Url("/files/a.bin"), t);
    EXPECT_EQ(o.Code, errNetFileWrite);
    EXPECT_EQ(o.Detail, t);
    EXPECT_NE(DialogLog->Text.find(t), std::string::npos) << DialogLog->Text;
    EXPECT_TRUE(Leftovers(root.string()).empty());
  }
  EXPECT_TRUE(fs::is_directory(root / "adir"));
  EXPECT_EQ(Read((root / "afile").string()), "x");
}

// A taken name gets a number before its extension, so a.bin becomes a1.bin. A name without an
// extension gets the number at its end, so adir becomes adir1. The dialog reports and offers the
// numbered path.
TEST_F(NetDownloads, AnExistingNameGetsANumberedName) {
  ReferenceServer& s = Serve({});
  fs::create_directories(fs::path(Target).parent_path());
  Write(QString::fromStdString(Target), "the old file");
  Outcome o = Download(s.Url("/files/a.bin"), Target);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  const std::string numbered = (fs::path(Target).parent_path() / "a1.bin").string();
  EXPECT_EQ(Read(Target), "the old file");
  EXPECT_EQ(Read(numbered), Payload);
  EXPECT_EQ(DialogLog->Target, numbered);  // the user sees where it went
  EXPECT_EQ(DialogLog->Offered, std::vector<std::string>{numbered});
  // A folder under the name is left as it is too.
  const fs::path folder = fs::path(Target).parent_path() / "adir";
  fs::create_directories(folder);
  Outcome f = Download(s.Url("/files/a.bin"), folder.string());
  ASSERT_EQ(f.Code, XCore::errNone) << f.Detail;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Read(folder.string() + "1"), Payload);
}

TEST_F(NetDownloads, PlainHttpAddressesAreRefusedWithAMessage) {
  ReferenceServer& s = Serve({});
  std::string byName = s.Url("/files/a.bin");
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  Outcome o = Download(byName, Target);
  EXPECT_EQ(o.Code, errNetNotSecure);
  EXPECT_NE(DialogLog->Text.find("https://"), std::string::npos) << DialogLog->Text;
  EXPECT_NE(DialogLog->Text.find(byName), std::string::npos) << DialogLog->Text;
  EXPECT_TRUE(ReadLog(Logs.back()).empty());
  EXPECT_FALSE(fs::exists(Target));
}

// In memory, the overall deadline of 2 s ends the trickle. For a file, the rate check ends it,
// because fewer than 100 bytes arrive a second over a 2 s window. Each detail names its limit, and
// no file or temporary is left.
TEST_F(NetDownloads, ATrickleEndsTheJob) {
  ReferenceServer& s = Serve({"--file-mode", "trickle"});
  Engine->HttpOptions.DeadlineSeconds = 2;
  Engine->HttpOptions.MinBytesPerSecond = 100;
  Engine->HttpOptions.RateWindowSeconds = 2;
  Outcome page = Download(s.Url("/files/a.bin"), "", ndShow, true);
  EXPECT_EQ(page.Code, XCore::errNetwork);
  EXPECT_NE(page.Detail.find("no complete answer within 2 s"), std::string::npos) << page.Detail;
  Outcome file = Download(s.Url("/files/get.cgi"), Target);
  EXPECT_EQ(file.Code, XCore::errNetwork);
  EXPECT_NE(file.Detail.find("slower than 100 bytes a second"), std::string::npos) << file.Detail;
  EXPECT_FALSE(fs::exists(Target));
  EXPECT_TRUE(Leftovers(fs::path(Target).parent_path()).empty());
}

// Symlinks sit at both the temporary name and the target name. Neither outside file is written to,
// the download goes to a1.bin, and both links are left in place.
TEST_F(NetDownloads, LinksPlantedAtTheNamesAreNeverFollowed) {
  ReferenceServer& s = Serve({});
  const fs::path folder = fs::path(Target).parent_path();
  fs::create_directories(folder);
  const std::string outside = Dir.filePath("outside.txt").toStdString(), outside2 = Dir.filePath("outside2.txt").toStdString();
  Write(QString::fromStdString(outside), "not yours");
  Write(QString::fromStdString(outside2), "not yours either");
  fs::create_symlink(outside, Target + ".~tmp");
  fs::create_symlink(outside2, Target);
  Outcome o = Download(s.Url("/files/a.bin"), Target);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(Read(outside), "not yours");
  EXPECT_EQ(Read(outside2), "not yours either");
  EXPECT_TRUE(fs::is_symlink(Target));  // a taken name, left as it is
  EXPECT_EQ(Read((folder / "a1.bin").string()), Payload);
  EXPECT_TRUE(fs::is_symlink(Target + ".~tmp"));  // not ours to remove
}

// Downloads follow a redirect, whereas the script job in redirect mode ended with errNetwork.
TEST_F(NetDownloads, RedirectsAreFollowedForDownloads) {
  ReferenceServer& real = Serve({});
  ReferenceServer& moved = Serve({"--file-mode", "redirect", "--redirect-to", QString::fromStdString(real.Url("/files/a.bin"))});
  Outcome o = Download(moved.Url("/files/a.bin"), Target);
  ASSERT_EQ(o.Code, XCore::errNone) << o.Detail;
  EXPECT_EQ(Read(Target), Payload);
}

// Plain HTTP is for a mirror on 127.0.0.1 alone: its redirect to a plain-HTTP host elsewhere (here
// another loopback address, standing for one) is not followed, and that host gets no request.
TEST_F(NetDownloads, PlainHttpRedirectsStayOnTheLoopbackAddress) {
  const QString log = QDir(QString::fromStdString(fs::path(Target).parent_path().string())).filePath("other.log");
  ReferenceServer& other = Serve({"--host", "127.0.0.2", "--log", log});
  const std::string elsewhere = "http://127.0.0.2:" + std::to_string(other.Port) + "/files/a.bin";
  ReferenceServer& moved = Serve({"--file-mode", "redirect", "--redirect-to", QString::fromStdString(elsewhere)});
  Outcome o = Download(moved.Url("/files/a.bin"), Target);
  EXPECT_NE(o.Code, XCore::errNone);
  EXPECT_FALSE(fs::exists(Target));
  EXPECT_TRUE(!QFile::exists(log) || QFile(log).size() == 0);
}

TEST_F(NetDownloads, NoServerMeansError1000) {
  // Nothing listens on port 1, so the job fails as a network error and no file is created.
  Outcome o = Download("http://127.0.0.1:1/files/a.bin", Target);
  EXPECT_EQ(o.Code, XCore::errNetwork);
  EXPECT_FALSE(fs::exists(Target));
}

}  // namespace
