/*
 * Builds the skin's pictures in code. The base skin data draws header, status and file-kind
 * pictures into a named image box, and fills small and large collections with sort arrows and one
 * badge per known extension. The derived skin puts its replacement pictures into a diff
 * collection, which is merged over the base images with overwrite. The helpers add or replace a
 * named picture, read one back from a skin, and run a skin's named compose method on a composer.
 */
#include "wizard/skin_data.h"

#include "recovery/found_files.h"
#include "wizard/file_type_icons.h"

namespace XDR {

using namespace XCore;

// An existing item with the same name has its data replaced instead of getting a duplicate;
// pictures are stored as PNG.
void XAddPicture(TXImageCollection* c, const std::string& name, const QImage& image) {
  TXImageItem* item = c->Find(name);
  if (!item) item = c->AddImage(name);
  item->Data()->AssignImage(image, kGraphicPng);
}

// An empty QImage stands for no skin or no picture of that name.
QImage XSkinPicture(IXDRSkin* skin, const std::string& name) {
  if (!skin) return {};
  TXImageItem* item = skin->Images()->Find(name);
  return item ? item->Data()->ToImage() : QImage();
}

// The composer is attached to the area even when nothing is composed. False means there is no
// skin, no method of that name, or an empty method. FitParent runs only after a method has run.
bool XComposeDecoration(IXDRSkin* skin, const std::string& name, XLumen::TXComposer& composer, QWidget* area,
                        QPoint origin) {
  composer.Attach(area, origin);
  if (!skin) return false;
  auto& methods = skin->ComposeMethods();
  const auto it = methods.find(name);
  if (it == methods.end() || !it->second) return false;
  it->second(composer);
  composer.FitParent();
  return true;
}

namespace {
// Maps an extension's index to its kind through its group; the group must be 0, 1 or 2 to stay
// inside the table.
TXFileKind KindOf(int index) {
  static const TXFileKind kKinds[] = {TXFileKind::Picture, TXFileKind::Video, TXFileKind::Audio};
  return kKinds[TXDRFileTypes::GroupOf(index)];
}
}  // namespace

TXQuorvinDPRSkinData::TXQuorvinDPRSkinData() {
  FImagesBox = XCreate<TXImagesBox>();
  FImagesBox->SetName("ImagesBox");
  TXImageCollection* images = FImagesBox->Images();
  FSmallExt = XCreate<TXImageCollection>();
  FLargeExt = XCreate<TXImageCollection>();
  FDiff = XCreate<TXImageCollection>();
  XAddPicture(images, "start", XDrawKindPicture(TXFileKind::Picture, {64, 64}));
  XAddPicture(images, "tile", XDrawHeaderTile({64, 60}));
  XAddPicture(images, "top", XDrawHeaderTop({64, 60}));
  XAddPicture(images, "smiley", XDrawQuestionPicture({64, 64}, QColor(240, 180, 30)));
  XAddPicture(images, "arrow", XDrawFinishArrow({64, 64}));
  XAddPicture(images, "image", XDrawKindPicture(TXFileKind::Picture, {72, 72}));
  XAddPicture(images, "video", XDrawKindPicture(TXFileKind::Video, {72, 72}));
  XAddPicture(images, "audio", XDrawKindPicture(TXFileKind::Audio, {72, 72}));
  XAddPicture(images, "simage", XDrawKindPicture(TXFileKind::Picture, {16, 16}));
  XAddPicture(images, "svideo", XDrawKindPicture(TXFileKind::Video, {16, 16}));
  XAddPicture(images, "saudio", XDrawKindPicture(TXFileKind::Audio, {16, 16}));
  // Both extension collections get the same arrows, drawn at the small 22 by 16 size.
  for (TXImageCollection* c : {FSmallExt, FLargeExt}) {
    XAddPicture(c, "ascend", XDrawSortArrow(true, {22, 16}));
    XAddPicture(c, "descend", XDrawSortArrow(false, {22, 16}));
  }
  const auto& exts = TXDRFileTypes::Extensions();
  for (int i = 0; i < int(exts.size()); ++i) {
    const QString e = QString::fromStdString(exts[i]);
    XAddPicture(FLargeExt, exts[i], XDrawExtensionBadge(e, KindOf(i), {72, 72}));
    XAddPicture(FSmallExt, exts[i], XDrawExtensionBadge(e, KindOf(i), {22, 16}));
  }
}

TXQuorvinDPRSkinData::~TXQuorvinDPRSkinData() {
  XFree(FImagesBox);
  XFree(FSmallExt);
  XFree(FLargeExt);
  XFree(FDiff);
}

// Entries in the diff overwrite same-named images. The diff is then cleared, so a second call does
// not apply them again.
void TXQuorvinDPRSkinData::MergeDiff() {
  Images()->Merge(*FDiff, imOverwrite);
  FDiff->Clear();
}

// Runs after the base constructor has filled the images, so its wider header pictures replace
// "top" and "tile", and "question_red" is added.
TXQuorvinVovuDPRSkinData::TXQuorvinVovuDPRSkinData() {
  XAddPicture(FDiff, "top", XDrawHeaderTop({473, 60}));
  XAddPicture(FDiff, "tile", XDrawHeaderTile({404, 60}));
  XAddPicture(FDiff, "question_red", XDrawQuestionPicture({64, 64}, QColor(200, 40, 40)));
  MergeDiff();
}

}  // namespace XDR
