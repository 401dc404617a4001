// Install logs from untrusted bytes: the log filer's class and count checks, the undo object and
// its items read through the container and object-text readers, then the whole-log check that
// decides whether anything may be removed (it only reads the file system).
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "apps/uninstaller/uninstall_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XInstall;
  // One engine: reading the desktop's places for each input would dominate the run.
  static TXCustomUninstallEngine engine;
  // The engine reads logs from files: one private file, made once, rewritten for each input.
  static char path[] = "/tmp/qu-install-log-fuzz-XXXXXX";
  static const int fd = [] {
    const int f = mkstemp(path);
    std::atexit([] { unlink(path); });
    return f;
  }();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  std::string why;
  if (engine.LoadLog(path, why)) {
    for (int i = 0; i < engine.Undo()->Items()->Count(); ++i) engine.Undo()->Item(i)->Describe();
    if (!engine.CheckLog(why) && why.empty()) __builtin_trap();  // a refusal always says why
  }
  return 0;
}
