// A temporary home (HOME and the XDG folders point into it) and a small install step that does
// what an installer does: it performs installing items there and records their inverse items in an
// undo object, which is then saved as an install log with the project's filer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "apps/uninstaller/install_filer.h"
#include "apps/uninstaller/install_log.h"
#include "apps/uninstaller/installing_items.h"
#include "apps/uninstaller/item_context.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;

class TempHome : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qu-uninstall-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    Home = Root + "/home";
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* old = getenv(v);
      FSaved[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv("HOME", Home.c_str(), 1);
    setenv("XDG_DATA_HOME", (Home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (Home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root + "/run").c_str(), 1);
    for (const std::string& d : {Home + "/.local/share/applications", Home + "/.config/autostart", Home + "/Desktop",
                                 Root + "/run"})
      fs::create_directories(d);
    chmod((Root + "/run").c_str(), 0700);
    Write(Home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Root, ec);
    for (auto& [name, value] : FSaved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

  static void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  std::string Applications() const { return Home + "/.local/share/applications"; }
  std::string Autostart() const { return Home + "/.config/autostart"; }

  std::string Root, Home;

private:
  std::map<std::string, std::optional<std::string>> FSaved;
};

// Every entry below a folder with what it is: a file's size and content hash, a link's target, a
// folder's mode. Two listings equal when nothing there was made, changed or removed.
inline std::map<std::string, std::string> TreeListing(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string p = it->path().string();
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      what += " -> " + fs::read_symlink(p, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream f(p, std::ios::binary);
      std::stringstream bytes;
      bytes << f.rdbuf();
      what += " " + std::to_string(st.st_size) + " " + std::to_string(std::hash<std::string>{}(bytes.str()));
    }
    out[p.substr(root.size())] = what;
  }
  return out;
}

// The install step of the tests.
class TestInstaller {
public:
  TestInstaller() : Install(XCore::XCreate<XInstall::TXInstall>()), Undo(XCore::XCreate<XInstall::TXUndo>()) {
    XInstall::RegisterInstallClasses();
  }
  ~TestInstaller() {
    XCore::XFree(Install);
    XCore::XFree(Undo);
  }
  XInstall::TXUIAppItem* Product(const std::string& title, const std::string& folder) {
    auto* app = static_cast<XInstall::TXUIAppItem*>(Install->AppItems()->Add());
    app->Title = title;
    app->Folder = folder;
    Ctx.Macros["<install>"] = folder;
    return app;
  }
  template <class T>
  T* Add() {
    T* it = XCore::XCreate<T>(Install->Items());
    it->SaveUndo = true;
    return it;
  }
  // Runs every item in order; each that succeeds records its inverse. Answers whether all did.
  bool Run() {
    bool all = true;
    for (int i = 0; i < Install->Items()->Count(); ++i) {
      XInstall::TXUICustomItem* it = Install->Item(i);
      it->Expand(Ctx);
      const bool ok = it->Execute(Ctx);
      if (ok && it->SaveUndo) it->MakeUndo(Undo->Items());
      all = all && ok;
    }
    return all;
  }
  // Saves the undo object (with the product's entries and look) as a log file.
  std::string SaveLog(const std::string& path) {
    Undo->AppItems()->Assign(Install->AppItems());
    Undo->Design()->Assign(Install->Design());
    std::string why;
    EXPECT_TRUE(XInstall::SaveInstallLog(*Undo, path, why)) << why;
    return path;
  }

  XInstall::TXInstall* Install;
  XInstall::TXUndo* Undo;
  XInstall::TXUIContext Ctx;
};

// Values of the registry store, for checks.
inline std::string RegString(XPlatform::TRegRoot root, const std::string& key, const std::string& name) {
  XPlatform::TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return "<none>";
  return reg.ReadString(name);
}
