// The install log file (.xui): a container with one group "Data". Item 0 holds the undo object
// (form text) and, as data item "TopImage" (entry kind -1001), the banner's bytes; then one item
// per log item naming its class, a file item carrying its bytes as data item "Data".
//
// The log is outside input: before anything is read into objects, every item's class must be a
// registered log item class, the group object an undo object, and the number of items bounded.
#pragma once

#include <string>

#include "apps/uninstaller/install_log.h"
#include "formats/container_filer.h"

namespace XInstall {

constexpr int32_t ekTopImage = -1001;
// More items than any installation of ours records by far.
constexpr int kMaxLogItems = 20000;
// Bound on one inflated entry of a log (a file item's bytes).
constexpr int64_t kMaxLogEntry = int64_t(256) << 20;
// Bound on one object's text: far above any real item, far below what fills memory with objects.
constexpr size_t kMaxObjectText = size_t(4) << 20;

class TXInstallFilerGroup : public XCore::TXRStreamFilerGroup {
public:
  TXInstallFilerGroup(XCore::TXFiler* filer, TXCustomUI* log);
  bool BeforeReadObjectIndex(XCore::TXDataIndex& index) override;
  bool BeforeWriteObjectIndex(XCore::TXDataIndex& index) override;
  bool BeforeReadItemIndex(TXPersistent* item, XCore::TXDataIndex& index) override;
  bool BeforeWriteItemIndex(TXPersistent* item, XCore::TXDataIndex& index) override;

private:
  TXCustomUI* FLog;
};

class TXInstallFiler : public XCore::TXRStreamFiler {
public:
  TXInstallFiler();
  // Why the last load was refused before reading (empty when it was not).
  const std::string& Refusal() const { return FRefusal; }

protected:
  void AddGroupsFor(TXPersistent* object, int value) override;
  bool DoLoad(XCore::TStream& stream, XCore::IXWorker* worker) override;

private:
  bool CheckContainer(XCore::TStream& stream);
  std::string FRefusal;
};

// Reads a log file into the object; false with a one-line reason.
bool LoadInstallLog(TXCustomUI& log, const std::string& fileName, std::string& why);
// Writes the object as a new log file (created exclusively; an existing file is not replaced).
bool SaveInstallLog(TXCustomUI& log, const std::string& fileName, std::string& why);

}  // namespace XInstall
