// The file-type table. See file_type_table.h.
#include "recovery/file_type_table.h"

#include <algorithm>

#include "recovery/amr_recogniser.h"
#include "recovery/avi_recogniser.h"
#include "recovery/cr3_recogniser.h"
#include "recovery/crw_recogniser.h"
#include "recovery/flac_recogniser.h"
#include "recovery/heif_recogniser.h"
#include "recovery/jpeg_recogniser.h"
#include "recovery/mp3_recogniser.h"
#include "recovery/mpeg_ps_recogniser.h"
#include "recovery/mpeg_ts_recogniser.h"
#include "recovery/mrw_recogniser.h"
#include "recovery/ogg_recogniser.h"
#include "recovery/quicktime_recogniser.h"
#include "recovery/raf_recogniser.h"
#include "recovery/tiff_recogniser.h"
#include "recovery/wav_recogniser.h"
#include "recovery/webp_recogniser.h"
#include "recovery/x3f_recogniser.h"

namespace XDR {

namespace {

// These short names stand for the enum's three groups, so each row of kBuiltInRows fits on one
// line.
constexpr auto I = TXDRFileGroup::Images;
constexpr auto V = TXDRFileGroup::Video;
constexpr auto A = TXDRFileGroup::Audio;

// Rec<T> points at T's static StaticFormatClass, so a row holds the function, not its result;
// Derive calls it when it builds Classes, and a null pointer marks a row without a recogniser.
template <class T>
constexpr TXDRScanFormatClass (*Rec)() = &T::StaticFormatClass;

// Within a group, this order is the order of the switches and of the wizard's type icons. Two rows
// may share an extension: the first one's recogniser answers for it.
const TXDRFileTypeRow kBuiltInRows[] = {
    {".jpg", I, Rec<TXDRScanFormatJPG>},
    {".arw", I, Rec<TXDRScanFormatARW>},
    {".arw", I, Rec<TXDRScanFormatARWTIF>},
    {".cr2", I, Rec<TXDRScanFormatCR2>},
    {".dng", I, Rec<TXDRScanFormatDNG>},
    {".nef", I, Rec<TXDRScanFormatNEF>},
    {".orf", I, Rec<TXDRScanFormatORF>},
    {".pef", I, Rec<TXDRScanFormatPEF>},
    {".raf", I, Rec<TXDRScanFormatRAF>},
    {".raw", I, Rec<TXDRScanFormatRAW>},
    {".tif", I, Rec<TXDRScanFormatTIF>},
    {".3fr", I, nullptr},
    {".ari", I, nullptr},
    {".bay", I, nullptr},
    {".bmp", I, nullptr},
    {".cap", I, nullptr},
    {".crw", I, Rec<TXDRScanFormatCRW>},
    {".dcr", I, nullptr},
    {".dcs", I, nullptr},
    {".drf", I, nullptr},
    {".eip", I, nullptr},
    {".erf", I, nullptr},
    {".fff", I, nullptr},
    {".gif", I, nullptr},
    {".iiq", I, nullptr},
    {".jp2", I, nullptr},
    {".jps", I, nullptr},
    {".k25", I, nullptr},
    {".kdc", I, nullptr},
    {".mef", I, nullptr},
    {".mos", I, nullptr},
    {".mpo", I, nullptr},
    {".mrw", I, Rec<TXDRScanFormatMRW>},
    {".nrw", I, Rec<TXDRScanFormatNRW>},
    {".pcd", I, nullptr},
    {".png", I, nullptr},
    {".pns", I, nullptr},
    {".psd", I, nullptr},
    {".ptx", I, nullptr},
    {".pxn", I, nullptr},
    {".r3d", I, nullptr},
    {".rw1", I, nullptr},
    {".rw2", I, Rec<TXDRScanFormatRW2>},
    {".rwz", I, nullptr},
    {".srf", I, Rec<TXDRScanFormatSRF>},
    {".sr2", I, Rec<TXDRScanFormatSR2>},
    {".x3f", I, Rec<TXDRScanFormatX3F>},
    {".avi", V, Rec<TXDRScanFormatAVI>},
    {".mov", V, Rec<TXDRScanFormatMOV>},
    {".mp4", V, Rec<TXDRScanFormatMP4>},
    {".mpg", V, Rec<TXDRScanFormatMPG>},
    {".3gp", V, Rec<TXDRScanFormat3GP>},
    {".3g2", V, Rec<TXDRScanFormat3GP>},
    {".cam", V, nullptr},
    {".flv", V, nullptr},
    {".m1v", V, nullptr},
    {".m2t", V, nullptr},
    {".m2v", V, nullptr},
    {".m4v", V, Rec<TXDRScanFormatMP4>},
    {".mpe", V, Rec<TXDRScanFormatMPG>},
    {".mts", V, Rec<TXDRScanFormatMTS>},
    {".rm", V, nullptr},
    {".qt", V, Rec<TXDRScanFormatMOV>},
    {".wmv", V, nullptr},
    {".mp3", A, Rec<TXDRScanFormatMP3>},
    {".wma", A, nullptr},
    {".aif", A, nullptr},
    {".amr", A, Rec<TXDRScanFormatAMR>},
    {".m4a", A, Rec<TXDRScanFormatMP4>},
    {".m4b", A, Rec<TXDRScanFormatMP4>},
    {".mid", A, nullptr},
    {".mp2", A, Rec<TXDRScanFormatMP3>},
    {".ra", A, nullptr},
    {".wav", A, Rec<TXDRScanFormatWAV>},
    // Today's phones and cameras.
    {".heic", I, Rec<TXDRScanFormatHEIC>},
    {".heif", I, Rec<TXDRScanFormatHEIC>},
    {".hif", I, Rec<TXDRScanFormatHEIC>},
    {".avif", I, Rec<TXDRScanFormatAVIF>},
    {".cr3", I, Rec<TXDRScanFormatCR3>},
    {".srw", I, Rec<TXDRScanFormatSRW>},
    {".webp", I, Rec<TXDRScanFormatWEBP>},
    {".insp", I, Rec<TXDRScanFormatJPG>},  // 360-degree cameras' photos
    {".thm", I, Rec<TXDRScanFormatJPG>},   // action cameras' thumbnails
    {".insv", V, Rec<TXDRScanFormatMP4>},
    {".lrv", V, Rec<TXDRScanFormatMP4>},   // action cameras' low-resolution copies
    {".ogg", A, Rec<TXDRScanFormatOGG>},
    {".ogv", V, Rec<TXDRScanFormatOGG>},
    {".oga", A, Rec<TXDRScanFormatOGG>},
    {".opus", A, Rec<TXDRScanFormatOGG>},
    {".flac", A, Rec<TXDRScanFormatFLAC>},
    {".vob", V, Rec<TXDRScanFormatMPG>},  // DVD recorders
    {".mod", V, Rec<TXDRScanFormatMPG>},  // standard-definition camcorders
    {".awb", A, Rec<TXDRScanFormatAMR>},  // wide-band AMR
};

// Holds the rows and three lists derived from them. Extensions and Groups run index for index, so
// Groups[i] is the group of Extensions[i]; every change to Rows must be followed by Derive or
// these lists go stale.
struct TTables {
  std::vector<TXDRFileTypeRow> Rows;
  std::vector<std::string> Extensions;
  std::vector<TXDRFileGroup> Groups;
  std::vector<TXDRScanFormatClass> Classes;

  // The built-in rows are copied first, so added rows always sit past std::size(kBuiltInRows),
  // which XRemoveAddedFileTypeRows relies on.
  TTables() : Rows(std::begin(kBuiltInRows), std::end(kBuiltInRows)) { Derive(); }

  void Derive() {
    Extensions.clear();
    Groups.clear();
    Classes.clear();
    // One pass per group puts images before video before audio while keeping row order within a
    // group. The find drops a repeated extension, so the two ".arw" rows give one entry; an
    // extension present in two groups keeps only the lower-numbered group.
    for (int g = 0; g < FileGroupCount; ++g)
      for (const TXDRFileTypeRow& row : Rows)
        if (int(row.Group) == g && std::find(Extensions.begin(), Extensions.end(), row.Extension) == Extensions.end()) {
          Extensions.push_back(row.Extension);
          Groups.push_back(row.Group);
        }
    // Classes keep the order in which formats first appear, null rows skipped, so
    // TXDRScanFormatMP4 appears once though several rows name it. Since a class's kind is its
    // position, a class brought in earlier in the rows shifts the kinds of those after it.
    for (const TXDRFileTypeRow& row : Rows)
      if (row.Format && std::find(Classes.begin(), Classes.end(), row.Format()) == Classes.end())
        Classes.push_back(row.Format());
  }
};

// A function-local static is built on the first call, so any code that reaches the table through
// these functions finds it ready.
TTables& Tables() {
  static TTables tables;
  return tables;
}

}  // namespace

const std::vector<TXDRFileTypeRow>& FileTypeRows() { return Tables().Rows; }

// Each added row triggers a full Derive. A row whose extension is already present adds no
// extension, but its recogniser class may still join Classes.
void XAddFileTypeRow(const TXDRFileTypeRow& row) {
  Tables().Rows.push_back(row);
  Tables().Derive();
}

// Only rows past the built-in count are searched, so a built-in row is never removed; the match is
// exact and case-sensitive, and every added row of that extension goes, not just the last.
void XRemoveAddedFileTypeRows(const std::string& extension) {
  auto& rows = Tables().Rows;
  const auto builtIn = rows.begin() + std::size(kBuiltInRows);
  rows.erase(std::remove_if(builtIn, rows.end(), [&](const TXDRFileTypeRow& row) { return extension == row.Extension; }),
             rows.end());
  Tables().Derive();
}

const std::vector<std::string>& FileTypeExtensions() { return Tables().Extensions; }

// Throws std::out_of_range, as vector::at does, for an index outside the extension list, negative
// ones included.
TXDRFileGroup FileTypeGroupAt(int extensionIndex) { return Tables().Groups.at(size_t(extensionIndex)); }

// The comparison is exact, so callers pass the lower-case dotted spelling that
// TXDRFileTypes::TableExtension produces; group is left untouched when false is returned.
bool FileTypeGroupOf(const std::string& extension, TXDRFileGroup& group) {
  const auto& ext = Tables().Extensions;
  const auto it = std::find(ext.begin(), ext.end(), extension);
  if (it == ext.end()) return false;
  group = Tables().Groups[size_t(it - ext.begin())];
  return true;
}

// The returned reference stays the same object, but its contents change on each XAddFileTypeRow or
// XRemoveAddedFileTypeRows.
const std::vector<TXDRScanFormatClass>& FormatClasses() { return Tables().Classes; }

}  // namespace XDR
