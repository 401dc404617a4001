// Where a FLAC stream whose STREAMINFO gives no sample count ends: at its last frame's own end,
// though a CRC-16 match can come by chance inside that frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../fixtures/cards/card_builder.h"
#include "recogniser_test_helpers.h"
#include "recovery/flac_recogniser.h"

using QuMedia::Bytes;
using QuRecognisers::EndOf;
namespace fs = std::filesystem;

namespace {

uint8_t Crc8(const Bytes& b, size_t from) {
  uint8_t crc = 0;
  for (size_t i = from; i < b.size(); ++i) {
    crc ^= b[i];
    for (int bit = 0; bit < 8; ++bit) crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t Crc16(const Bytes& b, size_t from) {
  uint16_t crc = 0;
  for (size_t i = from; i < b.size(); ++i) {
    crc ^= uint16_t(b[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// A mono 16-bit stream of frames of 256 verbatim samples, its sample count left 0. In the last
// frame, sample 100 is chosen so that the CRC-16 of the frame up to it comes out 0.
Bytes VerbatimStream(int frames) {
  Bytes b;
  QuMedia::PutText(b, "fLaC");
  b.insert(b.end(), {0x80, 0, 0, 34});  // STREAMINFO, the last metadata block
  QuMedia::Put16(b, 256, true);
  QuMedia::Put16(b, 256, true);
  b.insert(b.end(), 6, 0);                             // frame sizes unknown
  b.insert(b.end(), {0x0A, 0xC4, 0x40, 0xF0, 0, 0, 0, 0});  // 44,100 Hz, 1 channel, 16 bits, 0 samples
  b.insert(b.end(), 16, 0);                            // MD5 unset
  for (int f = 0; f < frames; ++f) {
    const size_t start = b.size();
    b.insert(b.end(), {0xFF, 0xF8, 0x89, 0x08, uint8_t(f)});  // 256 samples, 44.1 kHz, mono, 16 bits
    b.push_back(Crc8(b, start));
    b.push_back(0x02);  // a verbatim subframe
    const Bytes noise = QuMedia::RandomBytes(512, uint64_t(30 + f));
    for (int i = 0; i < 256; ++i) {
      if (f == frames - 1 && i == 100) {
        QuMedia::Put16(b, Crc16(b, start), true);
        continue;
      }
      b.insert(b.end(), noise.begin() + 2 * i, noise.begin() + 2 * i + 2);
    }
    QuMedia::Put16(b, Crc16(b, start), true);
  }
  return b;
}

// What a card holds after a file: zeros to the cluster's end, then other data.
Bytes Followed(const Bytes& b) {
  Bytes out = b;
  QuMedia::Append(out, Bytes(1000, 0));
  QuMedia::Append(out, QuMedia::RandomBytes(4096, 7));
  return out;
}

TEST(FlacWithoutSampleCount, EndsAtTheLastFrameNotAtAChanceCrcMatchInsideIt) {
  XDR::TXDRScanFormatFLAC flac;
  const Bytes stream = VerbatimStream(3);
  EXPECT_EQ(EndOf(flac, stream), int64_t(stream.size()) - 1);
  EXPECT_EQ(EndOf(flac, Followed(stream)), int64_t(stream.size()) - 1);
  // Cut after the chance match: no whole last frame.
  const Bytes cut(stream.begin(), stream.end() - 100);
  EXPECT_EQ(EndOf(flac, Followed(cut)), -1);
}

// A stream from the encoder (fixed and LPC subframes, Rice-coded residuals), its sample count
// cleared as a recorder that streams leaves it.
TEST(FlacWithoutSampleCount, EncodedSubframesAreWalkedToTheirEnd) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is needed";
  const fs::path dir = fs::temp_directory_path() / ("qu-flac-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "tone.flac").string();
  QuTest::MustRun({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=440:d=0.8,aeval=val(0)*0.5+random(0)*0.1",
                   "-ac", "2", "-c:a", "flac", "-y", out});
  Bytes stream = QuTest::ReadFileBytes(out);
  fs::remove_all(dir);
  ASSERT_GT(stream.size(), 42u);
  stream[8 + 13] &= 0xF0;  // STREAMINFO's 36-bit sample count
  std::fill(stream.begin() + 8 + 14, stream.begin() + 8 + 18, 0);
  XDR::TXDRScanFormatFLAC flac;
  EXPECT_EQ(EndOf(flac, Followed(stream)), int64_t(stream.size()) - 1);
}

}  // namespace
