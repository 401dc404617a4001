// What quorvin-recover prints on stdout: the table or JSON of found files, the devices, and the
// restore summary.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "io/block_devices.h"

namespace XRecover {

// The device listing lives with the card layer; the command line uses it under its own names.
using XCore::AccessHint;
using XCore::FormatSize;
using XCore::ListDevices;
using XCore::MountOfPath;
using XCore::MountPointsOf;
using XCore::SniffVolume;
using XCore::TDeviceInfo;
using XCore::TDeviceSources;

struct TFoundRow {
  int Number = 0;       // 1-based position in the scan's list
  std::string Name;     // the long name when the card kept one, else the 8.3 name
  std::string ShortName;  // the 8.3 name ("!" for the lost first letter of a deleted one); empty without one (exFAT)
  std::string How;      // "live", "deleted" or "lost"
  int64_t Size = 0;
  int Width = 0, Height = 0;
  std::string Type;     // the extension without its dot, lower case
  double Created = 0;   // days since 1899-12-30; 0 when unknown
  bool Damaged = false;  // --check-pictures: the picture does not decode whole
  // Where its bytes lie: (offset from the start of the source, size), in the file's order.
  std::vector<std::pair<int64_t, int64_t>> Runs;
  std::string Folder;  // its folder on the card ("/DCIM/100CAMER"); empty when not known
  bool StartRebuilt = false;  // deleted on a PC: the first cluster was rebuilt from its low word
  bool PiecesJoined = false;  // deleted: its pieces were found around other data (Runs)
  std::optional<double> DateTaken;  // when the file says it was taken; none when it does not
};

// A deleted file left out because its start could not be told apart from other candidates.
struct TUnresolvedRow {
  std::string Name;
  std::string Folder;  // empty when not known
  int64_t Size = 0;
  std::vector<std::pair<uint32_t, int64_t>> Candidates;  // (first cluster, its offset on the source)
};

struct TRestoredRow {
  int Number = 0;
  std::string Name;  // the name on the card
  std::string Path;  // where it was written; empty when it failed
  int64_t Size = 0;
  bool Complete = true;  // false: the card stopped answering part way (kept, with what was read)
  std::string Error;     // why it was not written
  TFoundRow Found;       // what the scan knew of it
  std::string Hash;      // of the restored file's bytes; empty when not hashed
  bool Skipped = false;  // --skip-existing: the same file was there already (Path names it)
};

// What the image command made.
struct TImageSummary {
  std::string Source, Image, Map;
  int64_t Size = 0;  // the card's bytes
  int64_t ReadBytes = 0, UnreadableBytes = 0, UntriedBytes = 0;
  bool Complete = false, Trailer = true;
  std::string ImageSha256;  // of the image file as written; empty when it is incomplete
  std::string CardSha256;   // of the card: only when every byte was read
  std::time_t Started = 0, Finished = 0;
};

// "2024-05-01 12:30:15"; "" for 0 or a value that is no date.
std::string FormatDateTime(double dateTime);
// A card's local date-time as ISO 8601 with this machine's offset at that time:
// "2024-05-01T12:30:15+02:00"; "" for 0 or a value that is no date.
std::string IsoDateTime(double dateTime);
// "2026-12-13T15:04:05Z"
std::string IsoUtcTime(std::time_t time);

// Bytes that are not valid UTF-8 (names on the card use a DOS code page) are read as Latin-1;
// control characters become "?". The result is valid UTF-8.
std::string PrintableName(const std::string& name);
// A file's path on the card ("/DCIM/100CAMER/IMG_0001.JPG", "/IMG_0001.JPG"); empty when its folder
// is not known.
std::string CardPathOf(const std::string& folder, const std::string& name);
// A JSON string literal: valid UTF-8 kept, each byte that is not U+FFFD, control characters escaped.
std::string JsonString(const std::string& text);

// The fields of one found file's JSON object (without the braces): every key always present,
// null for what is not known. Scan and restore output both use it.
std::string FileJsonFields(const TFoundRow& row, bool checkedPictures);

// checkedPictures: the pictures were decoded (--check-pictures): a column, and "damaged" in JSON.
void WriteFoundTable(std::ostream& out, const std::vector<TFoundRow>& rows, bool checkedPictures = false);
void WriteFoundJson(std::ostream& out, const std::string& source, const std::vector<TFoundRow>& rows,
                    bool checkedPictures = false, const std::vector<TUnresolvedRow>& unresolved = {});
// The files found but not restorable: a short section after the table; nothing when there are none.
void WriteUnresolvedText(std::ostream& out, const std::vector<TUnresolvedRow>& unresolved);
void WriteDeviceTable(std::ostream& out, const std::vector<TDeviceInfo>& devices);
void WriteDeviceJson(std::ostream& out, const std::vector<TDeviceInfo>& devices);
void WriteRestoreJson(std::ostream& out, const std::string& source, const std::string& folder,
                      const std::vector<TRestoredRow>& rows, const std::string& hashName = "sha256", int chosen = 0,
                      bool stopped = false, const std::vector<TUnresolvedRow>& unresolved = {});
// One line per chosen file: "NAME -> PATH  sha256 HASH", or why it was not restored.
void WriteRestoreText(std::ostream& out, const std::vector<TRestoredRow>& rows, const std::string& hashName);
void WriteImageJson(std::ostream& out, const TImageSummary& summary);
void WriteImageSummary(std::ostream& out, const TImageSummary& summary);

}  // namespace XRecover
