// What quorvin-recover prints on stdout: the table or JSON of found files, the devices, and the
// restore summary.
#pragma once

#include <cstdint>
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
  std::optional<double> DateTaken;  // when the file says it was taken; none when it does not
  bool Damaged = false;  // --check-pictures: the picture does not decode whole
};

struct TRestoredRow {
  int Number = 0;
  std::string Name;  // the name on the card
  std::string Path;  // where it was written; empty when it failed
  int64_t Size = 0;
  bool Complete = true;  // false: the card stopped answering part way (kept, with what was read)
  std::string Error;     // why it was not written
};

// "2024-05-01 12:30:15"; "" for 0 or a value that is no date.
std::string FormatDateTime(double dateTime);

// Bytes that are not valid UTF-8 (names on the card use a DOS code page) are read as Latin-1;
// control characters become "?". The result is valid UTF-8.
std::string PrintableName(const std::string& name);
// A JSON string literal: valid UTF-8 kept, each byte that is not U+FFFD, control characters escaped.
std::string JsonString(const std::string& text);

// checkedPictures: the pictures were decoded (--check-pictures): a column, and "damaged" in JSON.
void WriteFoundTable(std::ostream& out, const std::vector<TFoundRow>& rows, bool checkedPictures = false);
void WriteFoundJson(std::ostream& out, const std::string& source, const std::vector<TFoundRow>& rows,
                    bool checkedPictures = false);
void WriteDeviceTable(std::ostream& out, const std::vector<TDeviceInfo>& devices);
void WriteDeviceJson(std::ostream& out, const std::vector<TDeviceInfo>& devices);
void WriteRestoreJson(std::ostream& out, const std::string& source, const std::string& folder,
                      const std::vector<TRestoredRow>& rows);

}  // namespace XRecover
