/*
 * Builds two reports of a restore from one TRestoreReport, a CSV table and a Digital Forensics XML
 * document, and writes both into a target folder. RestoreCsv and RestoreDfxml each render the
 * whole report into a string in memory, with one record per restored row, and pass names and texts
 * through PrintableName. WriteRestoreReports opens the folder once and hands each string to
 * WriteOne, which writes a temporary file and then publishes it under its final name. The CSV is
 * written first, and when it fails the XML is not attempted.
 */
#include "apps/recover/restore_reports.h"

#include <unistd.h>

#include <QByteArray>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstring>

#include "apps/recover/options.h"
#include "io/target_folder.h"

namespace XRecover {

namespace {

// A CSV field: quoted when it holds a comma, quote or line break; names shown as UTF-8.
std::string CsvField(const std::string& text) {
  const std::string t = PrintableName(text);
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string q = "\"";
  // Each quote is doubled inside the surrounding quotes, so the text say "hi" becomes "say
  // ""hi""".
  for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string RunsText(const TFoundRow& r) {
  std::string t;
  // Pairs are joined by single spaces, so runs (4096,1024) and (16384,512) give "4096+1024
  // 16384+512". This text holds no comma, so it goes into the CSV unquoted.
  for (const auto& [offset, size] : r.Runs) t += (t.empty() ? "" : " ") + std::to_string(offset) + "+" + std::to_string(size);
  return t;
}

// Every text in the XML goes through PrintableName, the same conversion the CSV applies to names.
QString Q(const std::string& s) { return QString::fromStdString(PrintableName(s)); }

bool WriteOne(XCore::TXTargetFolder& into, const std::string& name, const std::string& text, std::string& error) {
  std::string temp;
  const int fd = into.CreateTemporary(name, temp);
  // A negative descriptor skips the write loop, and the function goes on to the error message.
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried without counting as a failure.
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 also ends the loop as a failure, so the loop cannot repeat forever.
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // errno is kept before close, because close may change it.
  int e = errno;
  // A failed close only counts when every write succeeded, and then its errno is the one reported.
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, e = errno;
  // Success needs both a good write and a non-empty result from Publish.
  if (ok && !into.Publish(temp, name, true).empty()) return true;
  // On any failure after the temporary file was created, that file is discarded.
  if (fd >= 0) into.Discard(temp);
  // When no errno was set, EIO is reported so that the message always names a reason.
  error = "cannot write " + into.PathOf(name) + " (" + std::strerror(e ? e : EIO) + ")";
  return false;
}

}  // namespace

std::string RestoreCsv(const TRestoreReport& r) {
  // The header has 13 columns and each row below emits 13 fields, with CRLF line ends.
  std::string t = "number,name,original_path,found,size,restored_as,complete,skipped,damaged,hash_algorithm,hash,runs,error\r\n";
  for (const TRestoredRow& row : r.Rows) {
    const TFoundRow& f = row.Found;
    const std::string original = CardPathOf(f.Folder, f.Name);
    // How is written unquoted. The hash_algorithm column stays empty for a row without a hash.
    t += std::to_string(row.Number) + "," + CsvField(row.Name) + "," + CsvField(original) + "," + f.How + "," +
         std::to_string(row.Size) + "," + CsvField(row.Path) + "," + (row.Complete ? "yes" : "no") + "," + (row.Skipped ? "yes" : "no") + "," +
         (f.Damaged ? "yes" : "no") + "," + (row.Hash.empty() ? "" : r.HashName) + "," + row.Hash + "," + RunsText(f) + "," +
         CsvField(row.Error) + "\r\n";
  }
  return t;
}

std::string RestoreDfxml(const TRestoreReport& r) {
  QByteArray bytes;
  // The writer appends to the byte array. Every start element must be closed in reverse order
  // before the bytes are returned.
  QXmlStreamWriter x(&bytes);
  x.setAutoFormatting(true);
  x.writeStartDocument();
  x.writeStartElement("dfxml");
  x.writeDefaultNamespace("http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML");
  x.writeNamespace("http://purl.org/dc/elements/1.1/", "dc");
  x.writeAttribute("version", "1.1.1");
  x.writeStartElement("metadata");
  x.writeTextElement("http://purl.org/dc/elements/1.1/", "type", "Recovery report");
  x.writeEndElement();
  x.writeStartElement("creator");
  x.writeTextElement("program", "quorvin-recover");
  std::string version = VersionText();
  // Keeps only the last space-separated word and drops trailing newlines, so "prog X\n" gives "X".
  // With no space, rfind returns npos, npos + 1 wraps to 0, and the whole text is kept.
  version = version.substr(version.rfind(' ') + 1);
  while (!version.empty() && version.back() == '\n') version.pop_back();
  x.writeTextElement("version", Q(version));
  x.writeStartElement("execution_environment");
  x.writeTextElement("command_line", Q(r.CommandLine));
  x.writeTextElement("start_time", Q(IsoUtcTime(r.Started)));
  x.writeEndElement();
  x.writeEndElement();
  x.writeStartElement("source");
  x.writeTextElement("image_filename", Q(r.Source));
  // A size of 0 is treated as unknown, and the element is left out.
  if (r.SourceSize > 0) x.writeTextElement("image_size", QString::number(r.SourceSize));
  if (!r.SourceHash.empty()) {
    x.writeStartElement("hashdigest");
    // The source digest is always labelled sha256, whatever HashName holds.
    x.writeAttribute("type", "sha256");
    x.writeCharacters(Q(r.SourceHash));
    x.writeEndElement();
  }
  x.writeEndElement();
  for (const TRestoredRow& row : r.Rows) {
    const TFoundRow& f = row.Found;
    x.writeStartElement("fileobject");
    // A file with no folder keeps its bare name.
    x.writeTextElement("filename", Q(f.Folder.empty() ? f.Name : CardPathOf(f.Folder, f.Name)));
    x.writeTextElement("filesize", QString::number(row.Size));
    // Only files found "live" get alloc 1.
    x.writeTextElement("alloc", f.How == "live" ? "1" : "0");
    x.writeTextElement("found", Q(f.How));
    if (!row.Path.empty()) x.writeTextElement("restored_as", Q(row.Path));
    x.writeTextElement("complete", row.Complete ? "1" : "0");
    if (row.Skipped) x.writeTextElement("skipped", "1");
    x.writeTextElement("damaged", f.Damaged ? "1" : "0");
    if (!row.Error.empty()) x.writeTextElement("error", Q(row.Error));
    const std::string created = IsoDateTime(f.Created);
    if (!created.empty()) x.writeTextElement("crtime", Q(created));
    x.writeStartElement("byte_runs");
    // file_offset is the sum of the lengths of the earlier runs, so runs of 1024 and 512 bytes
    // start at 0 and 1024.
    int64_t fileOffset = 0;
    for (const auto& [offset, size] : f.Runs) {
      x.writeEmptyElement("byte_run");
      x.writeAttribute("file_offset", QString::number(fileOffset));
      x.writeAttribute("img_offset", QString::number(offset));
      x.writeAttribute("len", QString::number(size));
      fileOffset += size;
    }
    // byte_runs is written even when the file has no runs.
    x.writeEndElement();
    if (!row.Hash.empty()) {
      x.writeStartElement("hashdigest");
      // Per-file digests use the report's HashName.
      x.writeAttribute("type", Q(r.HashName));
      x.writeCharacters(Q(row.Hash));
      x.writeEndElement();
    }
    x.writeEndElement();
  }
  x.writeStartElement("rusage");
  x.writeTextElement("end_time", Q(IsoUtcTime(r.Finished)));
  x.writeTextElement("stopped", r.Stopped ? "1" : "0");
  x.writeEndElement();
  x.writeEndElement();
  x.writeEndDocument();
  return bytes.toStdString();
}

// Opening the folder fails with errno in the message. After that, WriteOne supplies any error.
bool WriteRestoreReports(const std::string& folderPath, const TRestoreReport& report, std::string& error) {
  XCore::TXTargetFolder folder;
  if (!folder.Open(folderPath)) {
    error = "cannot open " + folderPath + " (" + std::strerror(errno) + ")";
    return false;
  }
  // The && stops at the first failure, so the XML is not written if the CSV failed.
  return WriteOne(folder, "quorvin-report.csv", RestoreCsv(report), error) &&
         WriteOne(folder, "quorvin-report.xml", RestoreDfxml(report), error);
}

}  // namespace XRecover
