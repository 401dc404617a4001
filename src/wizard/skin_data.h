// The wizard's skin: its pictures (header tile and top, the finish arrow, the question picture,
// the file-kind pictures), the file-type badges, and the compose methods that fill the
// windows' free areas by name ("Main", "Disk", "Finish"). All pictures are drawn by code.
#pragma once

#include <QImage>
#include <map>
#include <string>

#include "formats/stored_data.h"
#include "ui/composer.h"

namespace XDR {

using XLumen::TXComposeMethod;

// Composes the skin's method of that name on the composer, attached to area at origin, and fits
// the area to it; a missing name leaves the area empty. Answers whether a method ran.
class IXDRSkin;
bool XComposeDecoration(IXDRSkin* skin, const std::string& name, XLumen::TXComposer& composer, QWidget* area,
                        QPoint origin);

class IXDRSkin {
public:
  virtual ~IXDRSkin() = default;
  virtual std::map<std::string, TXComposeMethod>& ComposeMethods() = 0;
  virtual XCore::TXImageCollection* Images() = 0;
  virtual XCore::TXImageCollection* SmallExtImages() = 0;
  virtual XCore::TXImageCollection* LargeExtImages() = 0;
};

// The base skin data: pictures "start", "tile", "top", "smiley", "arrow" (64 x 64), "image",
// "video", "audio" (72 x 72), "simage", "svideo", "saudio" (22 x 16); the sort arrows "ascend" and
// "descend" followed by one badge per extension in both extension collections. The pictures are
// the application's picture box "ImagesBox", so message boxes can show them by name.
class TXQuorvinDPRSkinData : public IXDRSkin {
public:
  TXQuorvinDPRSkinData();
  virtual ~TXQuorvinDPRSkinData();
  std::map<std::string, TXComposeMethod>& ComposeMethods() override { return FCompose; }
  XCore::TXImageCollection* Images() override { return FImagesBox->Images(); }
  XCore::TXImageCollection* SmallExtImages() override { return FSmallExt; }
  XCore::TXImageCollection* LargeExtImages() override { return FLargeExt; }

protected:
  // Merges these pictures into Images (a same name is replaced) and empties the box.
  void MergeDiff();
  XCore::TXImageCollection* FDiff;

private:
  std::map<std::string, TXComposeMethod> FCompose;
  XCore::TXImagesBox* FImagesBox;
  XCore::TXImageCollection* FSmallExt;
  XCore::TXImageCollection* FLargeExt;
};

// The product's skin: a painted header and a red question picture on top of the base.
class TXQuorvinVovuDPRSkinData : public TXQuorvinDPRSkinData {
public:
  TXQuorvinVovuDPRSkinData();
};

// A picture of the skin by name (null image when absent).
QImage XSkinPicture(IXDRSkin* skin, const std::string& name);
void XAddPicture(XCore::TXImageCollection* c, const std::string& name, const QImage& image);

}  // namespace XDR
