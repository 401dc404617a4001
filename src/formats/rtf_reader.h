// A small RTF reader that fills a QTextDocument: groups, paragraphs (alignment, indents), bold,
// italic, underline, the font table and sizes, the colour table, tabs and bullets, line breaks,
// HYPERLINK fields (as anchors), \uN escapes with \ucN, and \'hh escapes in code page 1250 or 1252
// (taken from \ansicpgN or from a font's \fcharset). Unknown control words are ignored and unknown
// \* destinations skipped; a document that is too large or nests too deep is refused.
//
//   QTextDocument doc;
//   if (XCore::ReadRtfDocument(bytes, doc) != XCore::TXRtfResult::Ok) ... // doc is left empty
#pragma once

#include <QColor>
#include <cstddef>
#include <string_view>

class QTextDocument;

namespace XCore {

enum class TXRtfResult {
  Ok,
  NotRtf,    // does not begin with "{\rtf"
  TooLarge,  // longer than MaxSize
  TooDeep,   // groups nested deeper than MaxDepth
};

struct TXRtfOptions {
  size_t MaxSize = size_t(4) << 20;
  int MaxDepth = 100;
  // Link text takes this colour (and an underline) unless the document gives it a colour itself;
  // an invalid colour leaves links in the text colour.
  QColor LinkColor;
};

// Replaces the document's content. On any result but Ok the document is left empty.
TXRtfResult ReadRtfDocument(std::string_view rtf, QTextDocument& doc, const TXRtfOptions& options = {});

// The address of a field instruction such as `HYPERLINK "https://x.org/"` (empty for other fields).
std::string_view RtfHyperlinkTarget(std::string_view instruction);

}  // namespace XCore
