// What every card-access class shares. The one seam through which the card's
// bytes are read, the guard that keeps an open card from being opened as a target file, the
// volume information record, the stream-source interface and its base component, and the small
// file and folder functions of the restore and the wizard.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace XCore {

// ---- the read seam -------------------------------------------------------------------------

// Reads up to count bytes at offset from descriptor fd, as pread does: the byte count (short at
// the end), or -1 with errno set. Every read of a card (image file or device) goes through one.
using TXCardReader = std::function<ssize_t(int fd, void* buffer, size_t count, int64_t offset)>;

// The process-wide reader that card streams take when they are made (pread unless replaced).
// Setting an empty function restores pread; the previous reader is answered. Tests replace it to
// inject failures.
TXCardReader XSetCardReader(TXCardReader reader);
TXCardReader XCardReader();

// Reads count bytes at offset through reader, repeating short reads until count bytes, the end
// (a read of 0) or an error. Answers the bytes read, or -1 (errno set) when the first read
// failed; an error after some bytes ends the loop and answers those bytes, with errno kept in
// lastErrno (0 otherwise).
ssize_t XReadFully(const TXCardReader& reader, int fd, void* buffer, size_t count, int64_t offset, int& lastErrno);

// The size of what fd reads: a block device's (BLKGETSIZE64) or a file's; -1 when it cannot be
// read.
int64_t XDescriptorSize(int fd);

// ---- the card guard ------------------------------------------------------------------------

// Card streams register the file or device they read while they are open; a target file is
// never created over a registered one, nor over any device node.
void XRegisterCard(int fd);
void XUnregisterCard(int fd);
bool XIsOpenCard(const std::string& fileName);

// Creates (or truncates) fileName for writing and answers its stream. Refuses, with the platform's
// file-creation exception, a device node and a file that is open as a card.
std::unique_ptr<XPlatform::TStream> XCreateTargetFile(const std::string& fileName);

// ---- volume information and the stream-source interface ------------------------------------

// What is known of a card's volume. DiskSize is the readable size: what scans and stream sizes
// use. A cleared record has empty strings and all numbers 0.
struct TXDiskInfoRecord {
  std::string RootPath;  // the volume's mount point with a trailing '/', else the device path; empty for an image
  uint32_t VolumeSerial = 0;
  uint32_t FileSystemFlags = 0;
  uint32_t MaxComponentLength = 0;
  std::string VolumeName;
  std::string FileSystemName;  // "FAT" (FAT12/16), "FAT32", "exFAT", "NTFS", or the mounted type
  uint32_t BytesPerSector = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t ClusterSize = 0;
  int64_t TotalClusters = 0;
  int64_t TotalBytes = 0;  // the data area as the volume reports it
  int64_t FreeClusters = 0;
  int64_t FreeBytes = 0;   // free bytes available to the caller
  int64_t DiskSize = 0;

  void Clear() { *this = TXDiskInfoRecord(); }
  bool operator==(const TXDiskInfoRecord&) const = default;
};

// Open flags of a stream source (a bit set). Every caller passes ioRead: the card is never written.
enum : uint8_t { ioRead = 4, ioWrite = 8 };

class TXCustomBufStream;

// A stream source: opens a card (a device or a card image) and offers its bytes as one buffered,
// read-only stream.
class IXStreamIO {
public:
  virtual ~IXStreamIO() = default;
  virtual TXCustomBufStream* GetStream() = 0;
  // Stores path and flags, closes any previous stream, opens. False (the source closed again, the
  // reason in the thread's error record) when it cannot be opened.
  virtual bool Open(const std::string& path, uint8_t openFlags) = 0;
  virtual bool Reopen() = 0;
  virtual bool Close() = 0;
  // Copies the whole source from offset 0 into target (a device source appends the information
  // trailer); false when nothing is open or on failure.
  virtual bool CopyTo(XPlatform::TStream& target) = 0;
  // CopyTo into a new file (never over an existing entry, nothing half-written under its name).
  virtual bool SaveToFile(const std::string& fileName) = 0;
};

class TXStreamIO : public IXStreamIO {
public:
  TXStreamIO();
  ~TXStreamIO() override;
  TXStreamIO(const TXStreamIO&) = delete;
  TXStreamIO& operator=(const TXStreamIO&) = delete;

  TXCustomBufStream* GetStream() override { return FStream.get(); }
  bool Open(const std::string& path, uint8_t openFlags) override;
  bool Reopen() override;
  bool Close() override;
  bool CopyTo(XPlatform::TStream& target) override;
  bool SaveToFile(const std::string& fileName) override;

  std::string Path;
  uint8_t OpenFlags = 0;
  // A window of the source (one partition of a whole card): the stream shows the WindowSize
  // bytes from WindowStart as offsets 0 on. WindowSize 0: the whole source.
  int64_t WindowStart = 0;
  int64_t WindowSize = 0;

protected:
  virtual bool OpenSource() = 0;
  // Applies the window to the opened stream; false when it lies outside the source.
  virtual bool ApplyWindow();
  // An image stays as it is: true without doing anything.
  virtual bool ReopenSource() { return true; }
  virtual void FreeStream();
  virtual bool CopySourceTo(XPlatform::TStream& target);

  std::unique_ptr<TXCustomBufStream> FStream;
};

// ---- file and folder functions -------------------------------------------------------------

// Case-insensitive comparison of two file names (Unicode case folding).
bool XSameFileName(const std::string& a, const std::string& b);
// A file or a folder of that name exists.
bool XFileOrFolderExists(const std::string& name);
// Creates the folder and all missing parents; false (never an exception) on failure.
bool XForceFolder(const std::string& folder);
// name itself when nothing of that name exists, else the first free base + N + extension for
// N = 1, 2, ... (IMG_0001.JPG becomes IMG_00011.JPG). The folder part is created first. Empty when
// N reaches 2,147,483,647.
std::string UniqueFileName(const std::string& name);
// parent/name when free, else parent/nameN for N = 1, 2, ...; the chosen folder is created.
// Empty when creating it fails.
std::string XUniqueFolderName(const std::string& parent, const std::string& name);
// Whether a file can be created in folder, which is made first when missing.
bool XFolderWritable(const std::string& folder);
// "Description (Pattern)|Pattern", one item of a file dialog's filter.
std::string XFilterItem(const std::string& description, const std::string& pattern);
// folder with one trailing '/'.
std::string XIncludeTrailingDelimiter(const std::string& folder);

}  // namespace XCore
