// Renders the program's SVG icon into the PNG sizes of the hicolor icon theme:
//   qu_render_icon ICON.svg OUT-FOLDER   → OUT-FOLDER/<N>x<N>/apps/<name>.png
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qu_render_icon ICON.svg OUT-FOLDER\n");
    return 2;
  }
  // The application object is created before any painting starts, because Qt's painting classes
  // expect one to exist.
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "qu_render_icon: %s is not a valid SVG picture\n", argv[1]);
    return 1;
  }
  // completeBaseName drops only the last suffix, so "app.icon.svg" gives the name "app.icon".
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // Both %2 markers take the size, so size 48 with folder "out" gives "out/48x48/apps".
    const QString dir = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    QDir().mkpath(dir);
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill keeps any area the SVG does not paint transparent in the PNG.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    // A failed save stops the run at once, and PNGs already written for smaller sizes stay in
    // place.
    if (!img.save(dir + "/" + name + ".png")) {
      std::fprintf(stderr, "qu_render_icon: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
