// Whether a QuickTime/MP4 movie's media data lies where its sample tables say: every track's chunk
// offsets ("stco", "co64") inside an "mdat", at something a sample of the track's codec can begin
// with (an H.264/HEVC length prefix that fits the sample, a JPEG's SOI; sound and other data
// anywhere). A deleted movie whose clusters were not the free ones from its first on keeps its
// header and box sizes but fails this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "io/byte_search.h"
#include "recovery/iso_boxes.h"

namespace XDR {

struct TXMediaDataRange {
  int64_t From = 0, To = 0;  // the body of an "mdat", from the start of the file
};

// moov: the movie box (positions from the start of the stream); start: where the file begins.
// True when the samples land well, or when the tables cannot be read whole (nothing to tell);
// false when a checked chunk lies outside the media data or does not begin a sample.
bool XChunksLandInMediaData(XCore::TXSearch& search, int64_t start, const TIsoBox& moov,
                            const std::vector<TXMediaDataRange>& media);

// A sample whose start can be checked: its offset from the file's start, what it begins with,
// and its size (0 when the tables do not tell).
struct TXMovieSample {
  int64_t Offset = 0;
  uint8_t Start = 0;
  uint32_t Size = 0;
};

// Every checkable sample (video ones; sound can begin anywhere) of the movie box moov, by the
// chunk offsets, samples per chunk and sample sizes of its tracks, sorted by offset, at most
// maxSamples of them. False when no track's tables can be read. tracks: set to the number of
// tracks the movie box holds, readable or not (-1 when the box cannot be read, or its children
// do not fill it exactly).
bool XCheckableSamples(XCore::TXSearch& search, const TIsoBox& moov, size_t maxSamples, std::vector<TXMovieSample>& samples,
                       int* tracks = nullptr);
// Whether sample, placed at at with room bytes of media data from there, begins as it should.
bool XSampleBeginsWell(XCore::TXSearch& search, const TXMovieSample& sample, int64_t at, int64_t room);
// Whether sample, read through read(file offset, buffer, n), ends as it should: a JPEG with its
// EOI marker as its last two bytes, H.264/HEVC length-prefixed units that fill it exactly. True
// where neither can be told (any other codec, a size the tables do not give).
bool XSampleEndsWell(const TXMovieSample& sample, const std::function<bool(int64_t at, uint8_t* buffer, int n)>& read);

}  // namespace XDR
