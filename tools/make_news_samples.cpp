// Writes the sample news entries ("<name>.tocitem") into a folder, for the reference server:
//   qu_make_news_samples DIR && python3 tools/reference_server.py --entries DIR
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "news_samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  XNet::TXTocCollection* entries = XCore::XCreate<XNet::TXTocCollection>();
  AddSampleEntries(*entries);
  for (int i = 0; i < entries->Count(); ++i) WriteEntryFile(argv[1], entries->Entry(i));
  std::printf("%d entries written to %s\n", entries->Count(), argv[1]);
  XCore::XFree(entries);
  return 0;
}
