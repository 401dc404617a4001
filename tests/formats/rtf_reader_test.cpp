/*
 * Tests that the RTF reader turns RTF bytes into a QTextDocument: its plain text, character and
 * paragraph formats, hyperlink fields, the limits on size and depth, and the program's shipped
 * help files. Two helpers serve the cases. Read returns the raw text with paragraph ends shown as
 * '\n', and FormatAt finds a substring in the plain text and returns the format of its first
 * character. Each table-driven test loops over its cases and streams the input into the failure
 * message, so a failing row shows which RTF caused it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <string>

#include "formats/rtf_reader.h"

using XCore::ReadRtfDocument;
using XCore::RtfHyperlinkTarget;
using XCore::TXRtfOptions;
using XCore::TXRtfResult;

namespace {

// The character format at a character of the document's plain text.
QTextCharFormat FormatAt(QTextDocument& doc, const QString& needle) {
  // A missing needle gives -1, which the EXPECT reports; the cursor is then set to position 0.
  const int at = doc.toPlainText().indexOf(needle);
  EXPECT_GE(at, 0) << needle.toStdString();
  QTextCursor c(&doc);
  c.setPosition(at + 1);  // the format of the character before the cursor
  return c.charFormat();
}

// Checks the result code against the expected one and still returns whatever text the reader left
// in the document.
QString Read(const std::string& rtf, TXRtfResult expect = TXRtfResult::Ok) {
  QTextDocument doc;
  EXPECT_EQ(ReadRtfDocument(rtf, doc), expect) << rtf;
  // The raw text keeps line breaks and no-break spaces; paragraphs end in U+2029.
  return doc.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

}  // namespace

// Documents and the plain text they give: structure, escapes and what is skipped.
TEST(RtfReader, PlainTextOfDocuments) {
  // Each row pairs an RTF source with the exact raw text expected, including the U+2028 from \line
  // and the no-break characters from \~ and \_.
  struct Case {
    const char* rtf;
    const char16_t* text;
  } cases[] = {
      {R"({\rtf1 Hello\par World})", u"Hello\nWorld"},
      {R"({\rtf1 a\line b})", u"a\u2028b"},
      {R"({\rtf1 a\tab b\par\bullet  c})", u"a\tb\n\u2022 c"},
      {R"({\rtf1{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}}{\pntext\f1\'b7\tab}item})", u"\u2022\titem"},
      {R"({\rtf1 \{\}\\ \~x\_y})", u"{}\\ \u00A0x\u2011y"},
      {R"({\rtf1 a\foo b{\*\bar skipped}c{\info{\title t}}{\*\generator g;}d})", u"abcd"},
      {R"({\rtf1 a{\pict\bin3 {}}} b})", u"a b"},
      {R"({\rtf1 a\bin3 {}}b})", u"ab"},
      {R"({\rtf1 caf\u233?s\uc2 \u233xyz})", u"caf\u00E9s\u00E9z"},
      {R"({\rtf1\uc1 \u-10179?\u-8704?!})", u"\U0001F600!"},
      {R"({\rtf1\uc1 \u-10179?x})", u"\uFFFDx"},  // a lone half of a pair
      {R"({\rtf1\uc1 \u8364\'80.})", u"\u20AC."},  // the fallback may be an escape
      {R"({\rtf1\ansi\ansicpg1252 \'80\'e9\'9c})", u"\u20AC\u00E9\u0153"},
      {R"({\rtf1\ansi\ansicpg1250 \'9a\'e8\'b3})", u"\u0161\u010D\u0142"},
      {R"({\rtf1\ansicpg1252{\fonttbl{\f0\fcharset238 Arial CE;}}\f0 \'9a})", u"\u0161"},
      {R"({\rtf1 broken\'zz escape})", u"brokenzz escape"},
      {R"({\rtf1 open {\b groups never closed)", u"open groups never closed"},
      {R"({\rtf1 end} after)", u"end"},
      {R"({\rtf1 \ldblquote q\rdblquote\emdash x})", u"\u201Cq\u201D\u2014x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.rtf), QString::fromUtf16(c.text)) << c.rtf;
}

// One paragraph exercises font table, colour table, grouping, toggles and \plain; each letter
// marks a run whose format is then checked.
TEST(RtfReader, CharacterFormats) {
  QTextDocument doc;
  ASSERT_EQ(ReadRtfDocument(R"({\rtf1{\fonttbl{\f0\fswiss Arial;}{\f1\fmodern Courier New;}})"
                            R"({\colortbl;\red255\green0\blue0;\red0\green70\blue140;})"
                            R"(\f0\fs20 n{\b B}{\i I}\ul U\ulnone{\f1\fs32 M}{\cf1 R}{\cf2\b H}\plain P})",
                            doc),
            TXRtfResult::Ok);
  EXPECT_EQ(doc.toPlainText(), "nBIUMRHP");
  const QTextCharFormat n = FormatAt(doc, "n");
  EXPECT_EQ(n.fontFamilies().toStringList(), QStringList{"Arial"});
  // \fs counts half-points, so \fs20 gives 10 pt and \fs32 gives 16 pt.
  EXPECT_DOUBLE_EQ(n.fontPointSize(), 10.0);
  EXPECT_FALSE(n.fontWeight() == QFont::Bold);
  EXPECT_TRUE(FormatAt(doc, "B").fontWeight() == QFont::Bold);
  EXPECT_TRUE(FormatAt(doc, "I").fontItalic());
  EXPECT_FALSE(FormatAt(doc, "B").fontItalic());  // the group ended
  EXPECT_TRUE(FormatAt(doc, "U").fontUnderline());
  EXPECT_FALSE(FormatAt(doc, "M").fontUnderline());
  EXPECT_EQ(FormatAt(doc, "M").fontFamilies().toStringList(), QStringList{"Courier New"});
  EXPECT_DOUBLE_EQ(FormatAt(doc, "M").fontPointSize(), 16.0);
  // \cf1 is the first entry after the leading empty one in \colortbl; \cf2 is the second.
  EXPECT_EQ(FormatAt(doc, "R").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(FormatAt(doc, "H").foreground().color(), QColor(0, 70, 140));
  EXPECT_TRUE(FormatAt(doc, "H").fontWeight() == QFont::Bold);
  // \plain clears the colour property entirely rather than setting a default colour.
  EXPECT_FALSE(FormatAt(doc, "P").hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_DOUBLE_EQ(FormatAt(doc, "P").fontPointSize(), 12.0);  // \plain: the default size
}

// A \pard resets alignment and indents, so the third paragraph is back to left aligned with no
// margin.
TEST(RtfReader, ParagraphAlignmentAndIndents) {
  QTextDocument doc;
  ASSERT_EQ(ReadRtfDocument(R"({\rtf1\qc centred\par\pard\li720\fi-360 indented\par\pard left})", doc),
            TXRtfResult::Ok);
  ASSERT_EQ(doc.blockCount(), 3);
  EXPECT_EQ(doc.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignHCenter);
  // \li720 is 720 twips, half an inch, which is 48 px at 96 dpi; \fi-360 gives -24 px the same
  // way.
  EXPECT_DOUBLE_EQ(doc.findBlockByNumber(1).blockFormat().leftMargin(), 48.0);
  EXPECT_DOUBLE_EQ(doc.findBlockByNumber(1).blockFormat().textIndent(), -24.0);
  EXPECT_EQ(doc.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignLeft);
  EXPECT_DOUBLE_EQ(doc.findBlockByNumber(2).blockFormat().leftMargin(), 0.0);
}

// Only a HYPERLINK field becomes an anchor; the field result text is kept for every field kind.
TEST(RtfReader, HyperlinkFieldsBecomeAnchors) {
  QTextDocument doc;
  TXRtfOptions o;
  o.LinkColor = QColor(0, 102, 204);
  // The target contains a space inside quotes, so it is taken whole, and the link colour from the
  // options overrides any colour in the result.
  ASSERT_EQ(ReadRtfDocument(R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://x.example/a b"}})"
                            R"({\fldrslt{\ul here}}} or {\field{\*\fldinst PAGE}{\fldrslt 3}} now})",
                            doc, o),
            TXRtfResult::Ok);
  EXPECT_EQ(doc.toPlainText(), "see here or 3 now");
  const QTextCharFormat link = FormatAt(doc, "here");
  EXPECT_TRUE(link.isAnchor());
  EXPECT_EQ(link.anchorHref(), "https://x.example/a b");
  EXPECT_EQ(link.foreground().color(), QColor(0, 102, 204));
  EXPECT_FALSE(FormatAt(doc, "3").isAnchor());  // another field kind
  EXPECT_FALSE(FormatAt(doc, "now").isAnchor());
}

// RtfHyperlinkTarget is tested directly: the keyword is matched case-insensitively and surrounding
// spaces are ignored.
TEST(RtfReader, HyperlinkInstructions) {
  struct Case {
    const char* instruction;
    const char* target;
  } cases[] = {{R"(HYPERLINK "https://a.example/")", "https://a.example/"},
               {R"( hyperlink  mailto:help@a.example )", "mailto:help@a.example"},
               {R"(HYPERLINK \l "top")", ""},
               {R"(HYPERLINK \o "tip" "https://b.example/")", "https://b.example/"},
               {R"(HYPERLINK "unterminated)", ""},
               {R"(PAGE)", ""},
               {"", ""}};
  // A \l bookmark target, an unterminated quote, another field type and an empty instruction all
  // yield an empty target; a \o tooltip argument is passed over.
  for (const Case& c : cases) EXPECT_EQ(RtfHyperlinkTarget(c.instruction), c.target) << c.instruction;
}

// Each refusal is checked to clear the document that held "old" before the call.
TEST(RtfReader, RefusedDocumentsLeaveItEmpty) {
  QTextDocument doc;
  doc.setPlainText("old");
  TXRtfOptions small;
  small.MaxDepth = 10;
  small.MaxSize = 64;
  EXPECT_EQ(ReadRtfDocument("plain text", doc, small), TXRtfResult::NotRtf);
  EXPECT_TRUE(doc.isEmpty());
  doc.setPlainText("old");
  // Nine extra braces plus the outer one make a depth of 10, equal to MaxDepth, so this is
  // accepted; ten extra give TooDeep.
  EXPECT_EQ(ReadRtfDocument("{\\rtf1 " + std::string(9, '{') + "x" + std::string(9, '}') + "}", doc, small),
            TXRtfResult::Ok);
  EXPECT_EQ(doc.toPlainText(), "x");
  EXPECT_EQ(ReadRtfDocument("{\\rtf1 " + std::string(10, '{') + "x}", doc, small), TXRtfResult::TooDeep);
  EXPECT_TRUE(doc.isEmpty());
  // 100 letters plus the wrapper exceed MaxSize 64, whereas the 27-byte nested case above fits.
  EXPECT_EQ(ReadRtfDocument("{\\rtf1 " + std::string(100, 'a') + "}", doc, small), TXRtfResult::TooLarge);
  EXPECT_TRUE(doc.isEmpty());
  // Huge numbers and a \bin longer than the rest are clamped, not trusted.
  EXPECT_EQ(Read(R"({\rtf1\fs99999999999999\uc99999999999 \u99999999999x\bin99999999999 abc})"), QString::fromUtf16(u"\uFFFD"));
}

// The program's own help documents read completely: headings, links, no leftover control words.
TEST(RtfReader, TheProgramsHelpDocuments) {
  // An empty heading means that file is only checked for length, block count and leftovers.
  struct Case {
    const char* file;
    const char* heading;
  } cases[] = {{"dprhelp.rtf", "Quorvin Undelete Help"},
               {"dprcardhelp.rtf", ""},
               {"dprlicense.rtf", ""}};
  for (const Case& c : cases) {
    // QU_TEST_SOURCE_DIR comes from the build and points to the test sources, from which the data
    // folder is reached.
    QFile f(QStringLiteral(QU_TEST_SOURCE_DIR "/../../data/rtf/") + c.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file;
    const QByteArray bytes = f.readAll();
    QTextDocument doc;
    ASSERT_EQ(ReadRtfDocument(std::string_view(bytes.constData(), bytes.size()), doc), TXRtfResult::Ok) << c.file;
    const QString text = doc.toPlainText();
    EXPECT_GT(text.size(), 500) << c.file;
    EXPECT_GT(doc.blockCount(), 5) << c.file;
    // Any backslash, brace or font or colour table text left in the output would mean a control
    // word or destination was not consumed.
    for (const char* leftover : {"\\", "{", "}", "fonttbl", "Arial;", "colortbl"})
      EXPECT_FALSE(text.contains(leftover)) << c.file << " " << leftover;
    if (*c.heading) {
      EXPECT_TRUE(text.startsWith(c.heading)) << c.file;
      EXPECT_TRUE(FormatAt(doc, c.heading).fontWeight() == QFont::Bold);
      EXPECT_EQ(FormatAt(doc, c.heading).foreground().color(), QColor(0, 70, 140));
      // The file with a heading also has a path sample that must be set in the monospaced font.
      EXPECT_EQ(FormatAt(doc, "/dev/sdb1").fontFamilies().toStringList(), QStringList{"Courier New"});
    }
  }
}
