/*
 * Renders the standard pictures from SVG resources into square pixmaps whose pixel side is the
 * logical size times the device pixel ratio. XStandardPicture does the drawing.
 * XApplicationPicture and XApplicationIcon wrap it for the application picture, and XIconPicture
 * chooses between a standard picture and a named image from "ImagesBox".
 */
#include "ui/standard_pictures.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "formats/stored_data.h"

namespace XLumen {

namespace {
// Only the five standard numbers have a source; any other gives null, which becomes a null pixmap.
const char* SourceOf(int id) {
  switch (id) {
    case xiApplication: return ":/pictures/application.svg";
    case xiError: return ":/pictures/error.svg";
    case xiQuestion: return ":/pictures/question.svg";
    case xiWarning: return ":/pictures/warning.svg";
    case xiInformation: return ":/pictures/information.svg";
    default: return nullptr;
  }
}
}  // namespace

QPixmap XStandardPicture(int id, int logicalSize, double dpr) {
  const char* source = SourceOf(id);
  if (!source || logicalSize <= 0) return {};
  if (dpr <= 0) dpr = 1.0;
  // For example, 16 logical at ratio 1.5 gives 24 pixels, and 32 at 1.25 gives 40.
  const int side = static_cast<int>(std::lround(logicalSize * dpr));
  QSvgRenderer svg{QString::fromLatin1(source)};
  if (!svg.isValid()) return {};
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  // Parts the SVG leaves unpainted stay transparent.
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
  }
  QPixmap pm = QPixmap::fromImage(img);
  // The pixmap then reports its logical size: 40 pixels at 1.25 lays out as 32.
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QPixmap XApplicationPicture(const std::string& name, double dpr) {
  for (int size : kPictureSizes)
    if (name == "Application" + std::to_string(size)) return XStandardPicture(xiApplication, size, dpr);
  return {};
}

QPixmap XIconPicture(const TXIcon& icon, int logicalSize, double dpr) {
  if (icon.Standard()) return XStandardPicture(icon.Id, logicalSize, dpr);
  if (icon.Name.empty()) return {};
  // A missing box, item, data or unreadable image gives a null pixmap.
  XCore::TXImagesBox* box = XCore::FindImagesBox("ImagesBox");
  XCore::TXImageItem* item = box ? box->Images()->Find(icon.Name) : nullptr;
  if (!item || !item->Data()) return {};
  const QImage img = item->Data()->ToImage();
  if (img.isNull()) return {};
  const int side = static_cast<int>(std::lround(logicalSize * (dpr > 0 ? dpr : 1.0)));
  // Stretched to a square, ignoring the image's aspect ratio.
  QPixmap pm = QPixmap::fromImage(img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  pm.setDevicePixelRatio(dpr > 0 ? dpr : 1.0);
  return pm;
}

QIcon XApplicationIcon() {
  QIcon icon;
  for (int size : kPictureSizes) {
    // Adds a 1x and a 2x render of each of the four sizes, eight pixmaps in all.
    icon.addPixmap(XStandardPicture(xiApplication, size, 1.0));
    icon.addPixmap(XStandardPicture(xiApplication, size, 2.0));
  }
  return icon;
}

}  // namespace XLumen
