// The framework's pictures: the application picture and the error, question, warning and
// information pictures, drawn from their SVG sources at the size and pixel ratio asked for, so
// they stay sharp at any scale. Message boxes name a picture by a standard number or by the name
// of a picture in the application's image box "ImagesBox".
#pragma once

#include <QIcon>
#include <QPixmap>
#include <string>

namespace XLumen {

enum : int {
  xiApplication = 32512,
  xiError = 32513,
  xiQuestion = 32514,
  xiWarning = 32515,
  xiInformation = 32516,
};

// A message box picture: a standard number, a picture name, or none.
struct TXIcon {
  TXIcon() = default;
  TXIcon(int id) : Id(id) {}  // NOLINT: a number is an icon
  TXIcon(const char* name) : Name(name ? name : "") {}  // NOLINT
  TXIcon(std::string name) : Name(std::move(name)) {}   // NOLINT
  int Id = 0;
  std::string Name;
  bool Empty() const { return Id == 0 && Name.empty(); }
  bool Standard() const { return Id >= xiApplication && Id <= xiInformation; }
};

// The design sizes of the standard pictures.
inline constexpr int kPictureSizes[] = {16, 32, 48, 64};

// A standard picture (32512..32516) logicalSize pixels wide, drawn for the given pixel ratio;
// a null pixmap for any other number.
QPixmap XStandardPicture(int id, int logicalSize, double devicePixelRatio = 1.0);
// An application picture by name: "Application16", "Application32", "Application48",
// "Application64"; a null pixmap for other names.
QPixmap XApplicationPicture(const std::string& name, double devicePixelRatio = 1.0);
// A message box's picture: a standard one, or the named picture of "ImagesBox" resampled to
// the size; a null pixmap when there is none.
QPixmap XIconPicture(const TXIcon& icon, int logicalSize, double devicePixelRatio = 1.0);
// The window icon of the application (every size of the application picture).
QIcon XApplicationIcon();

}  // namespace XLumen
