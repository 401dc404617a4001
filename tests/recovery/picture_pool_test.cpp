// The picture pool on its own: files come back in the order they were added whatever finishes
// first, the bytes waiting stay within the bound, and a stopped scan drops what is pending.
#include "recovery/picture_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/media/media_fixtures.h"
#include "recovery/jpeg_recogniser.h"

using namespace XDR;

namespace {

std::unique_ptr<XPlatform::TMemoryStream> BytesOf(const QuMedia::Bytes& b) {
  auto m = std::make_unique<XPlatform::TMemoryStream>();
  m->WriteBuffer(b.data(), int64_t(b.size()));
  m->SetPosition(0);
  return m;
}

std::unique_ptr<TXDRFileItem> Named(const std::string& name) {
  auto item = std::make_unique<TXDRFileItem>();
  item->FileName = name;
  return item;
}

}  // namespace

TEST(PicturePool, CardOrderAndTheBoundOnWaitingBytes) {
  // A large picture first, small ones and files without pictures after it: they finish first but
  // must wait for it. A bound of one byte lets at most one file wait.
  TXDRPicturePool pool(3, 1);
  std::vector<std::string> delivered;
  auto deliver = [&](TXDRFileItem& f) { delivered.push_back(f.FileName); };
  auto never = [] { return false; };
  std::vector<std::string> added;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "F" + std::to_string(i);
    added.push_back(name);
    if (i % 3 == 2) {
      pool.Add(Named(name), nullptr, nullptr, deliver, never);
    } else {
      const int w = i == 0 ? 2400 : 64;
      pool.Add(Named(name), std::make_unique<TXDRScanFormatJPG>(), BytesOf(QuMedia::PlainJpeg(w, w * 3 / 4, uint64_t(i))),
               deliver, never);
    }
    EXPECT_GE(delivered.size() + 1, added.size()) << "more than one file kept waiting";
  }
  pool.Finish(deliver, never);
  EXPECT_EQ(delivered, added);
}

TEST(PicturePool, StatusesOfDrawnPictures) {
  TXDRPicturePool pool(2);
  std::vector<std::unique_ptr<TXDRFileItem>> kept;
  auto deliver = [&](TXDRFileItem& f) {
    auto copy = std::make_unique<TXDRFileItem>();
    copy->Assign(&f);
    kept.push_back(std::move(copy));
  };
  auto never = [] { return false; };
  QuMedia::Bytes whole = QuMedia::PlainJpeg(320, 240, 5), cut = whole;
  cut.resize(cut.size() / 2);
  pool.Add(Named("whole"), std::make_unique<TXDRScanFormatJPG>(), BytesOf(whole), deliver, never);
  pool.Add(Named("cut"), std::make_unique<TXDRScanFormatJPG>(), BytesOf(cut), deliver, never);
  pool.Add(Named("noise"), std::make_unique<TXDRScanFormatJPG>(), BytesOf(QuMedia::RandomBytes(5000, 3)), deliver, never);
  pool.Finish(deliver, never);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[0]->Status.Has(drThnValidated) && kept[0]->Status.Has(drValidated));
  EXPECT_EQ(kept[0]->Dimensions, (TXDRDimensions{320, 240}));
  EXPECT_EQ(kept[0]->Thumbnail->ToImage().size(), QSize(72, 54));
  EXPECT_TRUE(kept[1]->Status.Has(drThnValidated));
  EXPECT_FALSE(kept[1]->Status.Has(drValidated));
  EXPECT_TRUE(kept[2]->Status.Has(drThnError));
}

TEST(PicturePool, AStoppedScanDropsWhatIsPending) {
  TXDRPicturePool pool(1);
  int delivered = 0;
  auto deliver = [&](TXDRFileItem&) { ++delivered; };
  bool stop = false;
  auto stopped = [&] { return stop; };
  std::vector<QuMedia::Bytes> photos;
  for (int i = 0; i < 6; ++i) photos.push_back(QuMedia::PlainJpeg(1600, 1200, uint64_t(i)));
  for (int i = 0; i < 6; ++i)
    pool.Add(Named("P" + std::to_string(i)), std::make_unique<TXDRScanFormatJPG>(), BytesOf(photos[size_t(i)]), deliver,
             stopped);
  stop = true;
  const int before = delivered;
  pool.Finish(deliver, stopped);
  EXPECT_EQ(delivered, before);
  EXPECT_LT(delivered, 6);
  pool.Finish(deliver, [] { return false; });  // nothing left to deliver
  EXPECT_EQ(delivered, before);
}
