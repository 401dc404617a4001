// Install logs from untrusted bytes: the log filer's class and count checks, then the undo object
// and its items read through the container and object-text readers.
#include <cstddef>
#include <cstdint>

#include "apps/uninstaller/install_filer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XInstall;
  static const bool registered = (RegisterInstallClasses(), true);
  (void)registered;
  XPlatform::TBytesStream in(data, size);
  TXUndo* undo = XCore::XCreate<TXUndo>();
  TXInstallFiler filer;
  filer.SetupFor(undo);
  if (filer.LoadFromStream(in))
    for (int i = 0; i < undo->Items()->Count(); ++i) undo->Item(i)->Describe();
  XCore::XFree(undo);
  return 0;
}
