// Build-time tool: turns an .ico file into a PNG of the given size (the desktop entry's icons).
// The largest image the file holds that fits is scaled by the largest whole factor that fits, pixel for
// pixel so it stays crisp, and centred on a transparent square.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4 || atoi(argv[3]) <= 0) {
    fprintf(stderr, "usage: ico2png input.ico output.png size\n");
    return 2;
  }
  const int size = atoi(argv[3]);
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  QImage image;
  for (int i = 0; i < std::max(reader.imageCount(), 1); ++i) {
    QImage candidate;
    if (!reader.jumpToImage(i) || !reader.read(&candidate)) break;
    if (candidate.width() <= size && candidate.height() <= size && candidate.width() > image.width()) image = candidate;
  }
  if (image.isNull()) {
    fprintf(stderr, "ico2png: cannot read %s at %d px\n", argv[1], size);
    return 1;
  }
  const int factor = size / std::max(image.width(), image.height());
  const QImage scaled = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QImage square(size, size, QImage::Format_ARGB32);
  square.fill(Qt::transparent);
  QPainter(&square).drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  if (!square.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    fprintf(stderr, "ico2png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
