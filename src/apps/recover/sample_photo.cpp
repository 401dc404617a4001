// quorvin-sample-photo OUT.jpg WIDTH HEIGHT SEED
// Draws a made-up photo (a sky gradient, hills, a sun and some shapes that depend on SEED) and
// writes it as a baseline JPEG with Qt's JPEG writer. Used to fill sample cards with real pictures.
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: quorvin-sample-photo OUT.jpg WIDTH HEIGHT SEED\n");
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  const quint32 seed = static_cast<quint32>(std::strtoul(argv[4], nullptr, 10));
  if (w < 8 || h < 8 || w > 8000 || h > 8000) {
    std::fprintf(stderr, "quorvin-sample-photo: width and height must lie between 8 and 8000\n");
    return 2;
  }
  QRandomGenerator rng(seed);
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor::fromHsv(rng.bounded(180, 240), 160, 230));
  sky.setColorAt(1, QColor::fromHsv(rng.bounded(20, 60), 90, 255));
  p.fillRect(img.rect(), sky);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 230, 120));
  const int sun = h / 6 + rng.bounded(h / 10 + 1);
  p.drawEllipse(QPoint(rng.bounded(w), h / 5 + rng.bounded(h / 5 + 1)), sun, sun);

  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hill;
    hill.moveTo(0, h);
    const int base = h / 2 + layer * h / 8;
    for (int x = 0; x <= w; x += std::max(8, w / 24)) hill.lineTo(x, base - rng.bounded(h / 6 + 1));
    hill.lineTo(w, h);
    hill.closeSubpath();
    p.setBrush(QColor::fromHsv(rng.bounded(80, 150), 120 + layer * 40, 160 - layer * 40));
    p.drawPath(hill);
  }
  // Noise-like detail so that the pictures compress like photos rather than like drawings.
  for (int i = 0; i < (w * h) / 400; ++i) {
    p.setBrush(QColor::fromRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256), 90));
    const int r = 1 + rng.bounded(std::max(2, w / 80));
    p.drawEllipse(QPoint(rng.bounded(w), h / 2 + rng.bounded(h / 2)), r, r);
  }
  p.end();

  QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpeg");
  writer.setQuality(88);
  if (!writer.write(img)) {
    std::fprintf(stderr, "quorvin-sample-photo: %s: %s\n", argv[1], writer.errorString().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
