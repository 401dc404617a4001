// The two report files a restore leaves beside the files: quorvin-report.csv (one row per chosen
// file) and quorvin-report.xml (Digital Forensics XML: the source, the program, the times, and per
// file its name, how it was found, its byte runs on the card, size and hash).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "apps/recover/report.h"

namespace XRecover {

struct TRestoreReport {
  std::string Source;
  int64_t SourceSize = 0;
  std::string SourceHash;  // only when the source was read whole
  std::string Folder;
  std::string HashName = "sha256";  // "none": no hashes
  std::string CommandLine;
  std::time_t Started = 0, Finished = 0;
  bool Stopped = false;
  std::vector<TRestoredRow> Rows;
};

std::string RestoreCsv(const TRestoreReport& report);
std::string RestoreDfxml(const TRestoreReport& report);

// Writes both into the folder (never over an existing file: a second run's reports are
// numbered, quorvin-report1.csv). False, with one line in error, when one cannot be written.
bool WriteRestoreReports(const std::string& folderPath, const TRestoreReport& report, std::string& error);

}  // namespace XRecover
