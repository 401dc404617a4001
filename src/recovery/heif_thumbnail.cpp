// Pictures of HEIF stills through libheif. See heif_thumbnail.h.
#include "recovery/heif_thumbnail.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "recovery/picture_bytes.h"
#include "recovery/recognisers.h"

namespace XDR {

namespace {

// Pictures above this many pixels are not decoded: a grid of tiles is decoded whole, so this
// bounds the memory of one file (about 4 bytes a pixel, plus the planes).
constexpr int64_t kMaxHeifPixels = int64_t(64) << 20;

// The state libheif's reader callbacks share through their user pointer: the stream, its size
// taken once before reading starts, and the current position, which reads advance and seeks set.
struct TReader {
  XPlatform::TStream& Stream;
  int64_t Size;
  int64_t Pos = 0;
};

int64_t GetPosition(void* user) { return static_cast<TReader*>(user)->Pos; }

// Reads size bytes at Pos through TXFileBytes and returns 0 on success; a failed read returns 1
// and leaves Pos unchanged, so the position never moves past bytes that were not delivered.
int ReadBytes(void* data, size_t size, void* user) {
  auto* r = static_cast<TReader*>(user);
  TXFileBytes bytes(r->Stream);
  if (!bytes.Read(r->Pos, data, size)) return 1;
  r->Pos += int64_t(size);
  return 0;
}

// Any position from 0 to Size inclusive is accepted, so a seek to the very end succeeds; a
// position outside that range returns 1 and leaves Pos where it was.
int SeekTo(int64_t position, void* user) {
  auto* r = static_cast<TReader*>(user);
  if (position < 0 || position > r->Size) return 1;
  r->Pos = position;
  return 0;
}

// The size is known from the start, so nothing is ever waited for: a target within Size counts as
// reached at once, and anything larger is reported as past the end of the file.
heif_reader_grow_status WaitForSize(int64_t target, void* user) {
  return target <= static_cast<TReader*>(user)->Size ? heif_reader_grow_status_size_reached
                                                     : heif_reader_grow_status_size_beyond_eof;
}

// These deleters let unique_ptr release the context, the handles and the decoded image on every
// return path, exceptions included.
struct TContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
using THandle = std::unique_ptr<heif_image_handle, THandleFree>;

// The product is taken in 64 bits, so a large handle's width times height cannot overflow int
// before it is compared with kMaxHeifPixels.
int64_t Pixels(heif_image_handle* h) {
  return int64_t(heif_image_handle_get_width(h)) * heif_image_handle_get_height(h);
}

// The smallest stored thumbnail covering fit; null when none does.
THandle SmallestCoveringThumbnail(heif_image_handle* primary, QSize fit) {
  // Only counts from 1 to 63 are listed; any other count is treated as no thumbnails, and the
  // primary image is used.
  const int n = heif_image_handle_get_number_of_thumbnails(primary);
  THandle best;
  if (n > 0 && n < 64) {
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), n);
    for (heif_item_id id : ids) {
      heif_image_handle* t = nullptr;
      // A thumbnail that cannot be opened is skipped. Each opened handle is wrapped at once, so
      // every one that is not kept is released when the loop moves on.
      if (heif_image_handle_get_thumbnail(primary, id, &t).code != heif_error_Ok || !t) continue;
      THandle thumb(t);
      const int w = heif_image_handle_get_width(t), h = heif_image_handle_get_height(t);
      // Only the longer sides are compared, so orientation does not matter: with fit 320x240, a
      // 240x320 thumbnail covers because 320 >= 320.
      const bool covers = std::max(w, h) >= std::max(fit.width(), fit.height());
      // Among covering thumbnails the one with the fewest pixels wins; on a tie the first in list
      // order stays.
      if (covers && w > 0 && h > 0 && (!best || Pixels(t) < Pixels(best.get()))) best = std::move(thumb);
    }
  }
  return best;
}

}  // namespace

bool XDecodeHeifFitted(XPlatform::TStream& file, QSize box, QImage& image, QSize& fullSize) {
  image = QImage();
  fullSize = QSize(0, 0);
  try {
    // A negative stream size becomes 0, and anything under 16 bytes is rejected before libheif
    // sees it.
    TReader reader{file, std::max<int64_t>(0, file.GetSize())};
    if (reader.Size < 16) return false;
    std::unique_ptr<heif_context, TContextFree> ctx(heif_context_alloc());
    if (!ctx) return false;
    heif_context_set_maximum_image_size_limit(ctx.get(), 16384);
    // The table holds no state, so it can be shared; the per-call state reaches the callbacks
    // through &reader.
    static const heif_reader api = {1, &GetPosition, &ReadBytes, &SeekTo, &WaitForSize};
    if (heif_context_read_from_reader(ctx.get(), &api, &reader, nullptr).code != heif_error_Ok) return false;
    heif_image_handle* primaryRaw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &primaryRaw).code != heif_error_Ok || !primaryRaw) return false;
    THandle primary(primaryRaw);
    const QSize full(heif_image_handle_get_width(primaryRaw), heif_image_handle_get_height(primaryRaw));
    if (full.width() <= 0 || full.height() <= 0) return false;
    const QSize fit = FitPictureSize(full, box);

    const THandle thumb = SmallestCoveringThumbnail(primaryRaw, fit);
    heif_image_handle* source = thumb ? thumb.get() : primaryRaw;
    // The limit is 67,108,864 pixels: 8192x8192 is exactly at it and is decoded, while 8192x8193
    // is refused.
    if (Pixels(source) > kMaxHeifPixels) return false;

    heif_image* decodedRaw = nullptr;
    if (heif_decode_image(source, &decodedRaw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok ||
        !decodedRaw)
      return false;
    std::unique_ptr<heif_image, TImageFree> decoded(decodedRaw);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(decodedRaw, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decodedRaw, heif_channel_interleaved);
    const int h = heif_image_get_height(decodedRaw, heif_channel_interleaved);
    // Each row must hold w RGBA pixels of 4 bytes before the plane is wrapped.
    if (!pixels || w <= 0 || h <= 0 || stride < w * 4) return false;
    // The view wraps libheif's plane without copying it. scaled() makes a new image, so image
    // stays valid after decoded is released.
    const QImage view(pixels, w, h, stride, QImage::Format_RGBA8888);
    // A thumbnail may be stored unrotated or cropped differently: fit what was decoded.
    const QSize drawn = FitPictureSize(QSize(w, h), box);
    image = view.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return false;
    // fullSize is the primary image's size even when a thumbnail was drawn, and it is set only
    // when decoding succeeds.
    fullSize = full;
    return true;
  } catch (...) {
    // An exception leaves the same result as a failure: a null image and fullSize still 0x0.
    image = QImage();
    return false;
  }
}

}  // namespace XDR
