// The date a photo or video was taken, as the file itself says: EXIF DateTimeOriginal (JPEG,
// TIFF-based raws, Fuji RAF, the Exif item of HEIF stills, CR3's metadata) or the creation time
// of a QuickTime/MP4 movie header. The card's directory times say when a file was copied, which
// often is not the same.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/stream.h"

namespace XDR {

class TXFileBytes;
class TXDRFileItem;

// The date taken of the file in stream (from offset 0), as local date-time (days since
// 1899-12-30); none when the file names none or a date that cannot be.
std::optional<XPlatform::TDateTime> XReadDateTaken(XPlatform::TStream& stream);
std::optional<XPlatform::TDateTime> XReadDateTaken(TXFileBytes& bytes);

// Sets item's DateTaken from its bytes on disk (a few small reads at the places the format names).
void XFillDateTaken(TXDRFileItem& item, XPlatform::TStream& disk);

// An EXIF date-time text, "YYYY:MM:DD HH:MM:SS"; none for a blank or impossible one.
std::optional<XPlatform::TDateTime> XParseExifDateTime(const std::string& text);

// A movie header's creation time (seconds since 1904-01-01 UTC) as local date-time; none for 0.
std::optional<XPlatform::TDateTime> XMovieTimeToLocal(uint64_t secondsSince1904);

}  // namespace XDR
