// Stream sources over a card. TXFileDiskIO reads a card image file (the card's raw
// bytes, optionally followed by an information trailer); TXDiskIO reads a block device
// (/dev/sdb, /dev/sdb1, /dev/mmcblk0p1, /dev/loop0) through TXBufDiskStream. A device is only ever
// opened read-only: write access is refused whatever the flags say.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "io/stream_source.h"
#include "io/card_streams.h"
#include "io/file_system_detection.h"

namespace XCore {

// The size of the read cache of every card stream.
constexpr int32_t kCardBufferSize = 262144;

// Volume information of a device, an image or a mounted folder's file system. For a device or
// image: DiskSize from the block-device size (0 when it cannot be read) or the file size, sector
// size from the device, geometry, serial, label and file-system name from the boot sector, free
// space from statvfs when the volume is mounted (mount points from /proc/self/mountinfo). For a
// folder: its file system through statvfs. fd, when given, is an open descriptor of path (read
// through reader). The answer is whether the volume's geometry is known.
bool XGetVolumeInformation(const std::string& path, TXDiskInfoRecord& info, int fd = -1,
                           const TXCardReader& reader = {});

// The information trailer of a card image.
std::string XDiskInfoTrailer(const TXDiskInfoRecord& info);
void XParseDiskInfoTrailer(const std::string& text, TXDiskInfoRecord& info);
// Whether text is one whole trailer as XDiskInfoTrailer writes it: "<xml>", CR LF, the eight
// elements in order, CR LF, "</xml>", and nothing after.
bool XIsDiskInfoTrailer(const std::string& text);
std::string XEscapeTrailerText(const std::string& text);
std::string XUnescapeTrailerText(const std::string& text);

// Descriptors of devices that a system service (UDisks2) opened read-only on the user's behalf: a
// device the user may not open is then read through a duplicate of its granted descriptor. A
// descriptor open for writing, or open on anything but the file path names, is refused (closed,
// false); a grant is dropped once path names another file (the card was pulled). -1 removes the
// grant.
bool XGrantDeviceDescriptor(const std::string& path, int fd);
int XDuplicateGrantedDescriptor(const std::string& path);  // -1 when none

// The read cache over a device, opened read-only. Opening failures: errno ENOENT, ENXIO, ENODEV,
// ENOMEDIUM give code 11 and EACCES, EPERM, EROFS (and the write flag) code 10, raised as EXError;
// any other gives code 4 (value errno, text the path) and EFCreateError "Cannot create file ...".
// Reads failing with a medium-gone errno give code 11, any other code 44 (13 for a position
// that cannot be read); a window that failed reads as zeros from then on.
class TXBufDiskStream : public TXCustomBufStream {
public:
  using TSlowReadEvent = std::function<void(TXBufDiskStream* sender, int64_t milliseconds)>;

  TXBufDiskStream(const std::string& path, int32_t bufferSize, uint8_t openFlags);
  ~TXBufDiskStream() override;

  int32_t Write(const void*, int32_t) override { return 0; }  // never written
  const std::string& Path() const { return FPath; }
  int Handle() const { return FHandle; }
  const TXDiskInfoRecord& VolumeInfo() const { return FInfo; }

  // Called on the reading thread when one read of the device took more than 1,000 ms.
  TSlowReadEvent OnSlowRead;

protected:
  void Fill() override;
  bool ReadDirect(uint8_t* target, int32_t count) override;
  void ReadTimed(int64_t elapsedMs) override;

private:
  std::string FPath;
  int FHandle = -1;
  TXDiskInfoRecord FInfo;
};

class TXCustomDiskIO : public TXStreamIO {
public:
  TXDiskInfoRecord DiskInfo;

protected:
  // With a window, DiskInfo describes the partition: its size and its boot sector's volume.
  bool ApplyWindow() override;
};

// A card image file, opened for reading only (the write flag is refused with code 33). Opening
// reads the information trailer when there is one; DiskSize is then the whole file size, trailer
// included. Open errors (first error wins): 31 not found, 33 access denied, 4 any other (value
// errno).
class TXFileDiskIO : public TXCustomDiskIO {
protected:
  bool OpenSource() override;
};

// A block device (or a raw volume file). CopyTo appends the information trailer, making a card
// image.
class TXDiskIO : public TXCustomDiskIO {
protected:
  bool OpenSource() override;
  bool ReopenSource() override;
  bool CopySourceTo(XPlatform::TStream& target) override;
};

}  // namespace XCore
