// A found file on a hostile card: the first byte picks the recogniser (kinds 0-16), the next ones
// describe up to four intervals of the card (which may overlap, repeat or reach past its end),
// the rest is the card. Runs the check through a block stream and the thumbnail through the copy
// of the intervals, as the scan does.
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/recognisers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % XDR::FormatKindCount();
  const int n = data[1] % 5;
  size_t at = 2;
  XCore::TXBlocks blocks;
  for (int i = 0; i < n && at + 4 <= size; ++i, at += 4) {
    const int64_t off = int64_t(data[at]) | (int64_t(data[at + 1]) << 8);
    const int64_t len = int64_t(data[at + 2]) | (int64_t(data[at + 3]) << 8);
    blocks.Add(off, len);
  }
  XPlatform::TBytesStream card(data + at, size - at);
  auto f = XDR::FormatClassOfKind(kind)->Create();
  f->CheckBlocks(card, blocks);
  QImage thumb;
  QSize full;
  const bool ok = f->LoadThumbnail(full, thumb, blocks, card);
  if (!f->CanPreview() && (!ok || !thumb.isNull())) std::abort();
  if (!ok && !thumb.isNull()) std::abort();
  if (!thumb.isNull() && (thumb.width() > 72 || thumb.height() > 72)) std::abort();
  return 0;
}
