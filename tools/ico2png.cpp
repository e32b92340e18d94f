// Build-time tool: turns an .ico file into a PNG (the desktop entry's icon).
#include <QCoreApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    fprintf(stderr, "usage: ico2png input.ico output.png\n");
    return 2;
  }
  QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    fprintf(stderr, "ico2png: cannot convert %s\n", argv[1]);
    return 1;
  }
  return 0;
}
