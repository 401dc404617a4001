// A second start hands its card image to the running wizard; SIGTERM closes the wizard the orderly
// way, so its runtime files go with it.
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "wizard/drive_list.h"
#include "wizard_fixture.h"

using namespace QuWizTest;

namespace {

class TSecondStartTest : public TWizardTest {
protected:
  // Runs quorvinundelete with args until it leaves (it should at once: this process holds the
  // single-instance mutex).
  void SecondStart(const QStringList& args) {
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QU_UNDELETE_EXE, args);
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
  }
  std::string Selected() const { return View()->DiskFrame->DriveBox->SelectedPath(); }
};

}  // namespace

TEST_F(TSecondStartTest, TheImageOfASecondStartOpensOnTheDiskPage) {
  ASSERT_TRUE(XCore::XCheckSingleInstance(XDR::kUndeleteTitle));
  TSampleCard card;
  ASSERT_TRUE(WaitPage(XDR::wpDisk));
  int raised = 0;
  Module->AppWiz->OnBringToFront = [&] { ++raised; };
  // A relative name is made absolute by the second start, whose folder may differ from ours.
  const std::string path = card.Card.Path();
  QDir::setCurrent(QString::fromStdString(fs::path(path).parent_path().string()));
  SecondStart({QString::fromStdString(fs::path(path).filename().string())});
  EXPECT_TRUE(WaitFor([&] { return Selected() == path; }, 5000)) << Selected();
  EXPECT_EQ(Page(), XDR::wpDisk);
  EXPECT_EQ(raised, 1);
  // A name that is no file only brings the window forward.
  SecondStart({"/nonexistent/card.img"});
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(Selected(), path);
}

TEST_F(TSecondStartTest, FoundFilesOnShowAreNotDroppedForAnImageOfASecondStart) {
  ASSERT_TRUE(XCore::XCheckSingleInstance(XDR::kUndeleteTitle));
  TSampleCard card;
  ScanToFoundFiles(card.Card.Path());
  TSampleCard other;
  SecondStart({QString::fromStdString(other.Card.Path())});
  QApplication::processEvents();
  EXPECT_EQ(Page(), XDR::wpImages);
  EXPECT_EQ(Selected(), card.Card.Path());
  EXPECT_EQ(Model()->rowCount(), Files()->Count());
}

TEST(WizardSignals, SigtermClosesTheWizardAndRemovesItsRuntimeFiles) {
  App();
  const fs::path runtime = fs::path(PrivateRoot()) / "sigterm-runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path windows = runtime / "belvanta" / "windows";
  auto files = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(windows, ec)) names.push_back(e.path().filename().string());
    return names;
  };
  for (int sig : {SIGTERM, SIGINT}) {
    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    wizard.setProcessEnvironment(env);
    wizard.setProcessChannelMode(QProcess::ForwardedChannels);
    wizard.start(QU_UNDELETE_EXE, {});
    ASSERT_TRUE(wizard.waitForStarted());
    // The window's socket and its description are there once it runs.
    ASSERT_TRUE(WaitFor([&] { return files().size() >= 2; }, 30000)) << "the wizard published no window";
    ::kill(static_cast<pid_t>(wizard.processId()), sig);
    ASSERT_TRUE(WaitFor([&] { return wizard.state() == QProcess::NotRunning; }, 30000)) << "signal " << sig;
    EXPECT_EQ(wizard.exitStatus(), QProcess::NormalExit) << "signal " << sig;
    EXPECT_EQ(files(), std::vector<std::string>{}) << "signal " << sig;
  }
}
