// The recovery settings in the registry store: exactly the six values under the product's key,
// file types never stored and all on after a reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "lang/registry_settings.h"
#include "platform/registry_store.h"
#include "recovery/recovery_settings.h"

using namespace XDR;
using namespace XCore;
namespace fs = std::filesystem;

// Each test gets its own empty folder, named from the process id and the test name, and
// XDG_CONFIG_HOME is pointed at it, so a test starts with no stored key and finds only what it
// wrote itself.
class EngineIni : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qu_drini_" + std::to_string(::getpid()) +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything left by an earlier run that had the same pid and test name.
    fs::remove_all(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(EngineIni, DefaultsWithoutAKey) {
  TXDPRLIni* ini = XCreate<TXDPRLIni>();
  ini->Sort = 4;
  ini->GetFileTypes()->SetEnabled(".jpg", false);
  // The values set beforehand (Sort 4, .jpg off) must all be replaced by defaults when the key is
  // missing, and LoadSettings reports the missing key by returning false.
  EXPECT_FALSE(LoadSettings(ini, kProductRegKey));
  EXPECT_EQ(ini->lgID, 9u);
  EXPECT_TRUE(ini->ShowThumbnails);
  EXPECT_EQ(ini->Sort, 0);
  EXPECT_EQ(ini->SortColumn, 0);
  EXPECT_TRUE(ini->GetFileTypes()->Enabled(".jpg"));
  // After the reset every known extension counts as enabled, so the two lists are the same length.
  EXPECT_EQ(ini->GetEnabledExtensions().size(), TXDRFileTypes::Extensions().size());
  XFree(ini);
}

TEST_F(EngineIni, StoresExactlyTheProductValuesAndNotTheFileTypes) {
  TXDPRLIni* ini = XCreate<TXDPRLIni>();
  ini->ShowThumbnails = false;
  ini->Sort = 2;
  ini->SortColumn = 3;
  ini->GetFileTypes()->SetEnabled(".mov", false);
  ASSERT_TRUE(ini->SaveToRegistry(kProductRegKey));
  XPlatform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProductRegKey));
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"DocType", "DocVer", "lgID", "ShowThumbnails", "Sort", "SortColumn"}));
  // No subkeys either, so the file types are not stored under the key in any form.
  EXPECT_TRUE(reg.GetKeyNames().empty());

  TXDPRLIni* back = XCreate<TXDPRLIni>();
  ASSERT_TRUE(LoadSettings(back, kProductRegKey));
  EXPECT_FALSE(back->ShowThumbnails);
  EXPECT_EQ(back->Sort, 2);
  EXPECT_EQ(back->SortColumn, 3);
  // .mov was switched off before saving, but since file types are not stored it loads back as
  // enabled.
  EXPECT_TRUE(back->GetFileTypes()->Enabled(".mov"));
  XFree(back);
  XFree(ini);
}
