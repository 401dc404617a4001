// News entries made with the program's own filer: helpers for the tests, and the sample set that
// qu_make_news_samples writes for the reference server.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <fstream>
#include <string>

#include "net/news_entries.h"
#include "platform/clock.h"

inline XNet::TXTocItem* AddEntry(XNet::TXTocCollection& c, const std::string& name, double date,
                                 const std::string& group, const std::string& caption, const std::string& rtf = {}) {
  auto* e = c.AddAs<XNet::TXTocItem>();
  e->Name = name;
  e->TocDate = date;
  e->GroupName = group;
  e->Caption()->Set(9, caption);
  if (!rtf.empty()) e->Rtf()->Set(9, rtf);
  return e;
}

inline XNet::TXTocActionItem* AddAction(XNet::TXTocItem* e, const std::string& name, int32_t hit,
                                        const std::string& caption, const std::string& argument, int32_t controlType = 0) {
  auto* a = e->Actions()->AddAs<XNet::TXTocActionItem>();
  a->Name = name;
  a->Hit = hit;
  a->ControlType = controlType;
  a->Caption()->Set(9, caption);
  a->Argument()->Set(9, argument);
  return a;
}

// A PNG picture drawn by code.
inline void SetPicture(XNet::TXTocItem* e, int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QPainter p(&img);
  p.setPen(Qt::white);
  p.drawRect(4, 4, w - 9, h - 9);
  p.drawLine(4, h - 5, w - 5, 4);
  p.end();
  e->Data()->AssignImage(img, XCore::kGraphicPng);
}

// The entry as its container bytes.
inline std::string EntryBytes(XNet::TXTocItem* e) {
  XNet::TXTocItemFiler f;
  f.SetupFor(e);
  std::string bytes;
  f.SaveToBytes(bytes);
  return bytes;
}

inline void WriteEntryFile(const std::string& folder, XNet::TXTocItem* e) {
  std::ofstream(folder + "/" + e->Name + ".tocitem", std::ios::binary) << EntryBytes(e);
}

// The sample set: two groups ("news", "tips"), an update announcement for version 4.1.0.10 with a
// picture, an offer with a picture and a hide box, and an undated tip.
void AddSampleEntries(XNet::TXTocCollection& c);
