// QuickTime/MP4 sample tables against the media data. See quicktime_samples.h. Numbers are
// big-endian.
#include "recovery/quicktime_samples.h"

#include <algorithm>

#include "recovery/picture_bytes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

namespace {

// A movie box larger than this is not read for the check.
constexpr int64_t kMaxMovieBytes = int64_t(64) << 20;
// Chunks checked per track, spread over the track (the first and last among them).
constexpr uint32_t kChunksPerTrack = 256;

enum class TSampleStart { Anything, LengthPrefixedAvc, LengthPrefixedHevc, Jpeg };

TSampleStart StartOfCodec(const uint8_t* format) {
  auto is = [&](const char* f) { return std::memcmp(format, f, 4) == 0; };
  if (is("avc1") || is("avc3")) return TSampleStart::LengthPrefixedAvc;
  if (is("hvc1") || is("hev1")) return TSampleStart::LengthPrefixedHevc;
  if (is("jpeg") || is("mjpa") || is("AVDJ") || is("dmb1")) return TSampleStart::Jpeg;
  return TSampleStart::Anything;
}

// The children of a box read whole into memory (body from..to) of a type.
std::vector<TIsoBox> Children(const TMemoryReader& read, int64_t from, int64_t to, const char* type) {
  std::vector<TIsoBox> found;
  WalkIsoBoxes(read, from, to, 4096, [&](const TIsoBox& box) {
    if (box.End() > to) return false;
    if (box.Is(type)) found.push_back(box);
    return true;
  }, [] { return false; });
  return found;
}

// The box at the end of a path of first children.
bool Descend(const TMemoryReader& read, TIsoBox box, std::initializer_list<const char*> path, TIsoBox& out) {
  for (const char* type : path)
    if (!FindIsoChild(read, box.Body(), box.End(), type, box)) return false;
  out = box;
  return true;
}

struct TTrackTables {
  TSampleStart Start = TSampleStart::Anything;
  std::vector<int64_t> ChunkOffsets;
  uint32_t UniformSize = 0;             // stsz's size for every sample, or 0
  std::vector<uint32_t> SampleSizes;    // else one per sample
  std::vector<uint32_t> RunFirstChunk;  // stsc: 1-based first chunk of each run
  std::vector<uint32_t> RunSamples;     //       and its samples per chunk
};

bool ReadTables(const TMemoryReader& read, const TIsoBox& trak, TTrackTables& t) {
  TIsoBox stbl, box;
  if (!Descend(read, trak, {"mdia", "minf", "stbl"}, stbl)) return false;
  const uint8_t* d = read.Data;
  if (Descend(read, stbl, {"stsd"}, box) && box.Size >= box.Header + 16) t.Start = StartOfCodec(d + box.Body() + 12);
  const bool wide = !FindIsoChild(read, stbl.Body(), stbl.End(), "stco", box);
  if (wide && !FindIsoChild(read, stbl.Body(), stbl.End(), "co64", box)) return false;
  if (box.Size < box.Header + 8) return false;
  const uint32_t chunks = XBE32(d + box.Body() + 4);
  const int64_t entry = wide ? 8 : 4;
  if (chunks > (box.Size - box.Header - 8) / entry) return false;
  t.ChunkOffsets.resize(chunks);
  for (uint32_t i = 0; i < chunks; ++i) {
    const uint8_t* p = d + box.Body() + 8 + i * entry;
    t.ChunkOffsets[i] = wide ? int64_t(XBE64(p) & ((uint64_t(1) << 62) - 1)) : int64_t(XBE32(p));
  }
  if (Descend(read, stbl, {"stsz"}, box) && box.Size >= box.Header + 12) {
    t.UniformSize = XBE32(d + box.Body() + 4);
    const uint32_t count = XBE32(d + box.Body() + 8);
    if (t.UniformSize == 0 && count <= (box.Size - box.Header - 12) / 4) {
      t.SampleSizes.resize(count);
      for (uint32_t i = 0; i < count; ++i) t.SampleSizes[i] = XBE32(d + box.Body() + 12 + 4 * i);
    }
  }
  if (Descend(read, stbl, {"stsc"}, box) && box.Size >= box.Header + 8) {
    const uint32_t runs = XBE32(d + box.Body() + 4);
    if (runs <= (box.Size - box.Header - 8) / 12)
      for (uint32_t i = 0; i < runs; ++i) {
        t.RunFirstChunk.push_back(XBE32(d + box.Body() + 8 + 12 * i));
        t.RunSamples.push_back(XBE32(d + box.Body() + 12 + 12 * i));
      }
  }
  return true;
}

// The size of each chunk's first sample (0 where the tables do not tell).
std::vector<uint32_t> FirstSampleSizes(const TTrackTables& t) {
  std::vector<uint32_t> sizes(t.ChunkOffsets.size(), t.UniformSize);
  if (t.UniformSize != 0 || t.SampleSizes.empty()) return sizes;
  uint64_t sample = 0;
  size_t run = 0;
  for (size_t chunk = 0; chunk < sizes.size(); ++chunk) {
    while (run + 1 < t.RunFirstChunk.size() && t.RunFirstChunk[run + 1] <= chunk + 1) ++run;
    sizes[chunk] = sample < t.SampleSizes.size() ? t.SampleSizes[size_t(sample)] : 0;
    sample += run < t.RunSamples.size() ? t.RunSamples[run] : 1;
  }
  return sizes;
}

bool SampleBeginsWell(XCore::TXSearch& search, int64_t at, int64_t room, TSampleStart start, uint32_t sampleSize) {
  if (start == TSampleStart::Anything) return true;
  uint8_t b[6];
  if (room < 6 || !ReadStrict(search, b, 6, at)) return false;
  if (start == TSampleStart::Jpeg) return b[0] == 0xFF && b[1] == 0xD8;
  const uint32_t length = XBE32(b);
  const int64_t fits = sampleSize ? int64_t(sampleSize) - 4 : room - 4;
  if (length == 0 || int64_t(length) > fits || (b[4] & 0x80)) return false;
  if (start == TSampleStart::LengthPrefixedAvc) return (b[4] & 0x1F) != 0 && (b[4] & 0x1F) < 24;
  return (b[4] >> 1) < 48 && (b[5] & 7) != 0;  // HEVC: a NAL type in use, temporal id + 1 never 0
}

}  // namespace

bool XCheckableSamples(XCore::TXSearch& search, const TIsoBox& moov, size_t maxSamples, std::vector<TXMovieSample>& samples,
                       int* tracks) {
  samples.clear();
  if (tracks) *tracks = -1;
  if (moov.Size > kMaxMovieBytes) return false;
  std::vector<uint8_t> bytes(size_t(moov.Size));
  if (!ReadStrict(search, bytes.data(), moov.Size, moov.Pos)) return false;
  const TMemoryReader read{bytes.data(), moov.Size};
  const std::vector<TIsoBox> traks = Children(read, moov.Header, moov.Size, "trak");
  // Its children must fill it exactly, or it is not read whole (a piece of other data within).
  const int64_t childrenEnd = WalkIsoBoxes(read, moov.Header, moov.Size, 4096, [&](const TIsoBox& box) {
    return box.End() <= moov.Size;
  }, [] { return false; });
  if (tracks) *tracks = childrenEnd == moov.Size ? int(traks.size()) : -1;
  bool tables = false;
  for (const TIsoBox& trak : traks) {
    TTrackTables t;
    if (!ReadTables(read, trak, t)) continue;
    tables = true;
    if (t.Start == TSampleStart::Anything) continue;
    size_t sample = 0, run = 0;
    for (size_t chunk = 0; chunk < t.ChunkOffsets.size() && samples.size() < maxSamples; ++chunk) {
      while (run + 1 < t.RunFirstChunk.size() && t.RunFirstChunk[run + 1] <= chunk + 1) ++run;
      const uint32_t inChunk = run < t.RunSamples.size() ? t.RunSamples[run] : 1;
      int64_t at = t.ChunkOffsets[chunk];
      for (uint32_t k = 0; k < inChunk && samples.size() < maxSamples; ++k, ++sample) {
        const uint32_t size = t.UniformSize ? t.UniformSize : sample < t.SampleSizes.size() ? t.SampleSizes[sample] : 0;
        samples.push_back({at, uint8_t(t.Start), size});
        if (size == 0) break;  // where the next one lies is not told
        at += size;
      }
    }
  }
  std::sort(samples.begin(), samples.end(), [](const TXMovieSample& a, const TXMovieSample& b) { return a.Offset < b.Offset; });
  return tables;
}

bool XSampleBeginsWell(XCore::TXSearch& search, const TXMovieSample& sample, int64_t at, int64_t room) {
  return SampleBeginsWell(search, at, room, TSampleStart(sample.Start), sample.Size);
}

bool XSampleEndsWell(const TXMovieSample& sample, const std::function<bool(int64_t, uint8_t*, int)>& read) {
  const TSampleStart start = TSampleStart(sample.Start);
  const int64_t end = sample.Offset + sample.Size;
  if (start == TSampleStart::Anything || sample.Size < 6) return true;
  uint8_t b[4];
  if (start == TSampleStart::Jpeg) return read(end - 2, b, 2) && b[0] == 0xFF && b[1] == 0xD9;
  // A sample holds a few units; a long chain of tiny ones is not a sample.
  int64_t at = sample.Offset;
  for (int units = 0; at + 4 <= end && units < 256; ++units) {
    if (!read(at, b, 4)) return false;
    const uint32_t length = XBE32(b);
    if (length == 0) return false;
    at += 4 + int64_t(length);
  }
  return at == end;
}

bool XChunksLandInMediaData(XCore::TXSearch& search, int64_t start, const TIsoBox& moov,
                            const std::vector<TXMediaDataRange>& media) {
  if (moov.Size > kMaxMovieBytes) return true;
  std::vector<uint8_t> bytes(size_t(moov.Size));
  if (!ReadStrict(search, bytes.data(), moov.Size, moov.Pos)) return true;
  const TMemoryReader read{bytes.data(), moov.Size};
  // A movie with no track whose tables can be read was not read where it was written.
  bool tables = false;
  for (const TIsoBox& trak : Children(read, moov.Header, moov.Size, "trak")) {
    TTrackTables t;
    if (!ReadTables(read, trak, t)) continue;
    tables = true;
    const std::vector<uint32_t> firstSizes = FirstSampleSizes(t);
    const size_t n = t.ChunkOffsets.size();
    const size_t step = std::max<size_t>(1, n / kChunksPerTrack);
    for (size_t i = 0; i < n; i = (i + step < n || i == n - 1) ? i + step : n - 1) {
      if (Stopped(search)) return true;
      const int64_t at = start + t.ChunkOffsets[i];
      const auto in = std::find_if(media.begin(), media.end(), [&](const TXMediaDataRange& r) { return at >= r.From && at < r.To; });
      if (in == media.end() || !SampleBeginsWell(search, at, in->To - at, t.Start, firstSizes[i])) return false;
    }
  }
  return tables;
}

}  // namespace XDR
