/*
 * Builds the sample news set into a collection using the header's AddEntry, AddAction and
 * SetPicture helpers. The two group entries come first, and each later entry names one of them as
 * its group. Each entry gets a caption, most get an RTF body, and some also get a picture and
 * actions.
 */
#include "news_samples.h"

using namespace XNet;

namespace {
// These RTF bodies are passed as AddEntry's rtf argument, which is stored only when it is not
// empty. Each body carries its own font table and ends with \par}.
const char* kRtfUpdate =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;\\red0\\green102\\blue204;}"
    "\\f0\\fs20 {\\b Quorvin Undelete 4.1} is out. It reads cards of up to 2 TB and brings back more "
    "videos from cameras that split their recordings.\\par}";
const char* kRtfOffer =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Keep a copy of every photo before you format a card: "
    "{\\i Quorvin Photo Safe} copies new pictures as soon as the card is inserted.\\par}";
const char* kRtfTip =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Stop taking pictures as soon as you notice that files are "
    "missing: every new photo may overwrite a deleted one.\\par}";
}  // namespace

void AddSampleEntries(TXTocCollection& c) {
  // Group entries have no RTF body. Their names, "news" and "tips", are the values the later
  // entries use as GroupName.
  AddEntry(c, "news", XPlatform::EncodeDateTime(2026, 12, 1), "group", "Latest news");
  AddEntry(c, "tips", XPlatform::EncodeDateTime(2026, 11, 1), "group", "Tips");
  TXTocItem* u = AddEntry(c, "update", XPlatform::EncodeDateTime(2026, 12, 10), "news",
                          "Quorvin Undelete 4.1 is available", kRtfUpdate);
  // ImageAction holds "web", the same name as the first action added to this entry below.
  u->TocData = "<version>4.1.0.10</version>";
  u->ImageAction = "web";
  SetPicture(u, 100, 75, QColor(32, 96, 160));
  AddAction(u, "web", xhtWeb, "What is new in 4.1", "https://www.quorvin.example/news/4.1")->Hint()->Set(9, "Opens the web page");
  AddAction(u, "get", xhtDownload, "Download the update",
            "<url>https://www.quorvin.example/get/4.1</url><file><tmp>quorvin-4.1.tar.gz</file>");
  TXTocItem* o = AddEntry(c, "offer", XPlatform::EncodeDateTime(2026, 11, 20), "news", "Quorvin Photo Safe", kRtfOffer);
  SetPicture(o, 80, 80, QColor(180, 120, 30));
  AddAction(o, "web", xhtWeb, "Learn more", "https://www.quorvin.example/photosafe");
  // This action alone has hit 0, an empty argument and controlType 1. Log is set on the action
  // that AddAction returns.
  AddAction(o, "hide", 0, "Do not show this again", "", 1)->Log = true;
  // Passing date 0 instead of an EncodeDateTime value makes this the undated tip.
  TXTocItem* t = AddEntry(c, "tip1", 0, "tips", "Stop using the card", kRtfTip);
  AddAction(t, "mail", xhtMail, "Ask our support team", "help@quorvin.example");
}
