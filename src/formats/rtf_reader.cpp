/*
 * Reads RTF bytes into a QTextDocument in one pass. Braces push and pop a Group holding the
 * destination and the character and paragraph properties. Control words change that group or fill
 * the font, colour and field tables. Plain bytes are decoded through the current font's charset
 * into a run buffer. The run is inserted as one piece whenever its CharProps change, a paragraph
 * ends or the destination changes, so FRun always holds text that is not yet in the document and
 * is formatted by FRunProps. Fields whose instruction is a HYPERLINK turn their result text into
 * anchors.
 */
#include "formats/rtf_reader.h"

#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace XCore {

namespace {

// Upper halves (0x80..0xFF) of the two Windows code pages the documents use.
constexpr std::array<char16_t, 128> kCp1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};
// 0x80..0x9F of code page 1252; the rest equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252Low = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Caps on the tables and strings that grow from input, so a large file cannot make them grow
// without bound.
constexpr int kMaxFonts = 1000;
constexpr int kMaxColors = 1000;
constexpr size_t kMaxFontName = 256;
constexpr size_t kMaxFieldInstruction = 4096;

// Says where bytes and control words currently go; Skip drops everything until its group closes.
enum class Dest { Text, FontTable, ColorTable, FieldInstruction, Skip };

// What a run of text looks like; runs are flushed when it changes.
struct CharProps {
  bool Bold = false, Italic = false, Underline = false;
  int Font = -1;         // font number; -1: the default font
  int HalfPoints = 24;   // \fsN
  int Color = 0;         // colour table index; 0: automatic
  int Link = -1;         // field index while inside its result
  // The defaulted equality drives Emit: any differing field starts a new run.
  bool operator==(const CharProps&) const = default;
};

struct ParaProps {
  Qt::Alignment Align = Qt::AlignLeft;
  // Indents in twips; BlockFormat divides each of them by 15.
  int LeftTwips = 0, RightTwips = 0, FirstTwips = 0;
};

// The state saved on '{' and restored on '}'. Field is inherited by nested groups, so fldinst and
// fldrslt find the field opened by the enclosing \field.
struct Group {
  Dest D = Dest::Text;
  CharProps C;
  ParaProps P;
  int Uc = 1;
  int Field = -1;  // the field this group belongs to
};

struct Font {
  int Number = 0;
  int Charset = 0;
  std::string Name;
};

class Reader {
public:
  Reader(std::string_view in, QTextDocument& doc, const TXRtfOptions& o) : FIn(in), FCur(&doc), FOpt(o) {}

  TXRtfResult Run() {
    // The first '{' opens the document group.
    FPos = 1;
    while (FPos < FIn.size()) {
      const unsigned char c = FIn[FPos++];
      if (c == '{') {
        // The stack size plus one is checked against MaxDepth. With MaxDepth 3, the third nested
        // '{' inside the document group returns TooDeep.
        if (static_cast<int>(FStack.size()) + 1 >= FOpt.MaxDepth) return TXRtfResult::TooDeep;
        FStack.push_back(FG);
        FFallback = 0;
      } else if (c == '}') {
        FFallback = 0;
        if (FStack.empty()) break;  // end of the document group; anything after it is ignored
        EndGroup();
      } else if (c == '\\') {
        Control();
      } else if (c == '\r' || c == '\n') {
        continue;
      } else {
        Char(c);
      }
    }
    // At the end the pending run is inserted, and the last block gets the current paragraph
    // format.
    Flush();
    FCur.setBlockFormat(BlockFormat());
    return TXRtfResult::Ok;
  }

private:
  // Restoring FG discards every property the group changed, without a flush. The next Emit sees
  // that the restored CharProps differ from FRunProps and inserts the old run then.
  void EndGroup() {
    const Dest leaving = FG.D;
    // A font name ends at ';' or when its group closes, whichever comes first.
    if (leaving == Dest::FontTable) FinishFontName();
    FG = FStack.back();
    FStack.pop_back();
    if (leaving == Dest::Text && FG.D == Dest::Text) return;
    // The current font entry is dropped only when the restored group is outside the font table.
    if (FG.D != Dest::FontTable) FFontEntry = -1;
  }

  // --- tokens ---------------------------------------------------------------------------------

  static bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void Control() {
    if (FPos >= FIn.size()) return;
    const unsigned char c = FIn[FPos];
    if (!IsLetter(c)) {
      ++FPos;
      Symbol(c);
      return;
    }
    std::string word;
    while (FPos < FIn.size() && IsLetter(FIn[FPos])) {
      if (word.size() < 32) word += FIn[FPos];
      ++FPos;
    }
    bool hasParam = false;
    bool negative = false;
    int64_t param = 0;
    // A '-' counts as a sign only when a digit follows it.
    if (FPos < FIn.size() && FIn[FPos] == '-' && FPos + 1 < FIn.size() && std::isdigit((unsigned char)FIn[FPos + 1])) {
      negative = true;
      ++FPos;
    }
    int digits = 0;
    while (FPos < FIn.size() && std::isdigit((unsigned char)FIn[FPos])) {
      if (digits++ < 10) param = param * 10 + (FIn[FPos] - '0');
      hasParam = true;
      ++FPos;
    }
    // Digits beyond ten are read but ignored, so \li123456789012 keeps 1234567890 and clamps it to
    // INT32_MAX.
    param = std::clamp<int64_t>(negative ? -param : param, INT32_MIN, INT32_MAX);
    if (FPos < FIn.size() && FIn[FPos] == ' ') ++FPos;
    Word(word, hasParam, static_cast<int32_t>(param));
  }

  void Symbol(unsigned char c) {
    switch (c) {
      case '\\': case '{': case '}': Char(c); break;
      case '\'': {
        // \'hh gives one byte that goes through Char, so the font's charset decodes it like a
        // literal byte.
        int hi = FPos < FIn.size() ? HexValue(FIn[FPos]) : -1;
        int lo = FPos + 1 < FIn.size() ? HexValue(FIn[FPos + 1]) : -1;
        // Nothing is consumed, so the characters after \' are read again as text.
        if (hi < 0 || lo < 0) break;  // a broken escape is dropped
        FPos += 2;
        Char(static_cast<unsigned char>(hi * 16 + lo));
        break;
      }
      // \* marks the next control word as an optional destination; returning here keeps the flag
      // set for Word.
      case '*': FStar = true; return;
      case '~': Emit(u'\u00A0'); break;
      case '_': Emit(u'\u2011'); break;
      // A backslash before a line break is a paragraph.
      case '\r': case '\n': Word("par", false, 0); break;
      default: break;  // \- soft hyphen, \| \: and the rest
    }
    // Any other control symbol clears a pending \*.
    FStar = false;
  }

  // Destinations whose content is dropped whole; the match is case-sensitive.
  static bool SkippedDestination(const std::string& w) {
    static const char* const kSkip[] = {
        "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
        "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "pn", "filetbl", "private",
        "nonshppict", "shppict", "shp", "bkmkstart", "bkmkend", "annotation", "atnid", "atnauthor", "comment",
        "datafield", "fldtype", "template", "userprops", "docvar", "mmathPr", "wgrffmtfilter", "pgdsctbl"};
    for (const char* s : kSkip)
      if (w == s) return true;
    return false;
  }

  void Word(const std::string& w, bool hasParam, int32_t n) {
    // The \* flag applies to this word only.
    const bool star = std::exchange(FStar, false);
    // Inside a skipped group only \bin is acted on; skipping its raw bytes keeps braces among them
    // from closing the group early.
    if (FG.D == Dest::Skip) {
      if (w == "bin") SkipBinary(n);
      return;
    }
    if (w == "bin") {
      SkipBinary(n);
      return;
    }
    // Destinations.
    if (w == "fonttbl") return SetDest(Dest::FontTable);
    if (w == "colortbl") {
      FRed = FGreen = FBlue = -1;
      return SetDest(Dest::ColorTable);
    }
    // \field opens a slot for this group and its children. After 10000 fields no slot is added and
    // FG.Field keeps its inherited value.
    if (w == "field") {
      if (FFields.size() < 10000) {
        FFields.emplace_back();
        FG.Field = static_cast<int>(FFields.size()) - 1;
      }
      return;
    }
    if (w == "fldinst") return SetDest(FG.Field >= 0 ? Dest::FieldInstruction : Dest::Skip);
    // The result is shown as text. If the instruction holds a HYPERLINK target, the result
    // characters carry Link, and Flush turns that into an anchor.
    if (w == "fldrslt") {
      Flush();
      FG.D = Dest::Text;
      if (FG.Field >= 0 && !RtfHyperlinkTarget(FFields[FG.Field]).empty()) FG.C.Link = FG.Field;
      return;
    }
    // An unknown \* destination is skipped, except pntext and listtext, whose text is kept.
    if (SkippedDestination(w) || (star && w != "pntext" && w != "listtext")) return SetDest(Dest::Skip);

    if (FFallback > 0) {  // a control word stands for one character of a \u fallback
      if (w != "u") {
        --FFallback;
        return;
      }
    }
    switch (FG.D) {
      case Dest::FontTable: return FontWord(w, n);
      case Dest::ColorTable:
        // Colour components are clamped to 0..255 until ';' stores them.
        if (w == "red") FRed = std::clamp(n, 0, 255);
        else if (w == "green") FGreen = std::clamp(n, 0, 255);
        else if (w == "blue") FBlue = std::clamp(n, 0, 255);
        return;
      case Dest::FieldInstruction:
      case Dest::Skip: return;
      case Dest::Text: break;
    }
    TextWord(w, hasParam, n);
  }

  void TextWord(const std::string& w, bool hasParam, int32_t n) {
    CharProps& c = FG.C;
    // on is true for a bare word or a nonzero parameter, so \b turns bold on and \b0 turns it off.
    const bool on = !hasParam || n != 0;
    // \sect and \page are treated as paragraph breaks.
    if (w == "par" || w == "sect" || w == "page") return Paragraph();
    if (w == "line") return Emit(u'\u2028');
    if (w == "tab") return Emit(u'\t');
    if (w == "bullet") return Emit(u'\u2022');
    if (w == "emdash") return Emit(u'\u2014');
    if (w == "endash") return Emit(u'\u2013');
    if (w == "lquote") return Emit(u'\u2018');
    if (w == "rquote") return Emit(u'\u2019');
    if (w == "ldblquote") return Emit(u'\u201C');
    if (w == "rdblquote") return Emit(u'\u201D');
    if (w == "emspace" || w == "enspace" || w == "qmspace") return Emit(u' ');
    if (w == "u") return Unicode(n);
    if (w == "uc") {
      FG.Uc = std::clamp(n, 0, 10);
      return;
    }
    if (w == "ansicpg") {
      // The code page affects only Decode, for fonts with charset 0 or 1.
      FCodePage = n;
      return;
    }
    if (w == "deff") {
      FDefaultFont = n;
      return;
    }
    // \plain resets character formatting but keeps the link, so text inside a hyperlink result
    // stays linked.
    if (w == "plain") {
      const int link = c.Link;
      c = CharProps{};
      c.Link = link;
      return;
    }
    if (w == "b") c.Bold = on;
    else if (w == "i") c.Italic = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulwave") c.Underline = on;
    else if (w == "ulnone") c.Underline = false;
    else if (w == "f") c.Font = n;
    else if (w == "fs") c.HalfPoints = hasParam && n > 0 ? std::min(n, 3276) : 24;
    else if (w == "cf") c.Color = std::max(n, 0);
    else if (w == "pard") FG.P = ParaProps{};
    else if (w == "ql") FG.P.Align = Qt::AlignLeft;
    else if (w == "qr") FG.P.Align = Qt::AlignRight;
    else if (w == "qc") FG.P.Align = Qt::AlignHCenter;
    else if (w == "qj") FG.P.Align = Qt::AlignJustify;
    else if (w == "li") FG.P.LeftTwips = std::clamp(n, -32000, 32000);
    else if (w == "ri") FG.P.RightTwips = std::clamp(n, -32000, 32000);
    else if (w == "fi") FG.P.FirstTwips = std::clamp(n, -32000, 32000);
  }

  // Within the font table, \fN first closes the previous name, then starts a new entry with
  // charset 0. Past kMaxFonts no entry is added.
  void FontWord(const std::string& w, int32_t n) {
    if (w == "f") {
      FinishFontName();
      if (static_cast<int>(FFonts.size()) < kMaxFonts) {
        FFonts.push_back(Font{n, 0, {}});
        FFontEntry = static_cast<int>(FFonts.size()) - 1;
        FFontNameDone = false;
      }
    } else if (w == "fcharset" && FFontEntry >= 0) {
      FFonts[FFontEntry].Charset = n;
    }
  }

  void SetDest(Dest d) {
    Flush();
    FG.D = d;
  }

  // Skips n raw bytes after \binN and stops at the end of input; zero or a negative n skips
  // nothing.
  void SkipBinary(int32_t n) {
    if (n <= 0) return;
    FPos += std::min<size_t>(static_cast<size_t>(n), FIn.size() - FPos);
  }

  // --- characters -----------------------------------------------------------------------------

  void Char(unsigned char c) {
    switch (FG.D) {
      case Dest::Skip: return;
      case Dest::FieldInstruction:
        if (FFields[FG.Field].size() < kMaxFieldInstruction) FFields[FG.Field] += static_cast<char>(c);
        return;
      case Dest::FontTable:
        if (FFontEntry < 0 || FFontNameDone) return;
        if (c == ';') {
          FinishFontName();
        } else if (FFonts[FFontEntry].Name.size() < kMaxFontName) {
          FFonts[FFontEntry].Name += static_cast<char>(c);
        }
        return;
      case Dest::ColorTable:
        // Each ';' stores one colour, and components that were not given count as 0, so \red255;
        // gives (255,0,0). A bare ';' stores an invalid QColor, which Flush treats as automatic.
        if (c == ';' && static_cast<int>(FColors.size()) < kMaxColors) {
          FColors.push_back(FRed < 0 && FGreen < 0 && FBlue < 0
                                ? QColor()
                                : QColor(std::max(FRed, 0), std::max(FGreen, 0), std::max(FBlue, 0)));
          FRed = FGreen = FBlue = -1;
        }
        return;
      case Dest::Text: break;
    }
    if (FFallback > 0) {
      --FFallback;
      return;
    }
    Emit(Decode(c));
  }

  // Trims spaces at both ends. Once it has run, further name bytes for the entry are ignored.
  void FinishFontName() {
    if (FFontEntry < 0 || FFontNameDone) return;
    std::string& name = FFonts[FFontEntry].Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    FFontNameDone = true;
  }

  // A linear search; the first entry with that number wins.
  const Font* FindFont(int number) const {
    for (const Font& f : FFonts)
      if (f.Number == number) return &f;
    return nullptr;
  }

  // Bytes below 0x80 pass unchanged. Charset 2 keeps the byte except 0xB7. Charset 238, or charset
  // 0 or 1 under \ansicpg1250, uses kCp1250. Everything else uses kCp1252Low below 0xA0 and the
  // byte itself above, so byte 0x85 reads kCp1252Low[5].
  char16_t Decode(unsigned char c) const {
    if (c < 0x80) return c;
    const Font* f = FindFont(FG.C.Font >= 0 ? FG.C.Font : FDefaultFont);
    const int charset = f ? f->Charset : 0;
    if (charset == 2) return c == 0xB7 ? u'\u2022' : char16_t(c);  // the Symbol font's bullet
    const bool centralEuropean = charset == 238 || ((charset == 0 || charset == 1) && FCodePage == 1250);
    if (centralEuropean) return kCp1250[c - 0x80];
    return c < 0xA0 ? kCp1252Low[c - 0x80] : char16_t(c);
  }

  void Unicode(int32_t n) {
    if (n < 0) n += 65536;
    const char16_t u = (n < 0 || n > 0xFFFF) ? u'\uFFFD' : char16_t(n);
    Emit(u);
    // The fallback count is taken from the current group.
    FFallback = FG.Uc;
  }

  // Nothing is emitted outside a text destination. A high surrogate is held until the next unit,
  // so that a valid pair is added whole. An unpaired surrogate becomes U+FFFD.
  void Emit(char16_t u) {
    if (FG.D != Dest::Text) return;
    if (!(FG.C == FRunProps)) {
      Flush();
      FRunProps = FG.C;
    }
    // Surrogates only in valid pairs.
    if (FHighSurrogate) {
      if (QChar::isLowSurrogate(u)) {
        FRun += QChar(FHighSurrogate);
        FRun += QChar(u);
        FHighSurrogate = 0;
        return;
      }
      FRun += QChar(u'\uFFFD');
      FHighSurrogate = 0;
    }
    if (QChar::isHighSurrogate(u)) {
      FHighSurrogate = u;
      return;
    }
    FRun += QChar(QChar::isLowSurrogate(u) ? u'\uFFFD' : u);
  }

  void Paragraph() {
    Flush();
    // The block being ended takes the current paragraph properties; Run formats the last block at
    // the end.
    FCur.setBlockFormat(BlockFormat());
    FCur.insertBlock();
  }

  QTextBlockFormat BlockFormat() const {
    QTextBlockFormat b;
    b.setAlignment(FG.P.Align);
    // Twips are divided by 15, so \li720 gives a left margin of 48.
    b.setLeftMargin(FG.P.LeftTwips / 15.0);
    b.setRightMargin(FG.P.RightTwips / 15.0);
    b.setTextIndent(FG.P.FirstTwips / 15.0);
    return b;
  }

  void Flush() {
    // A high surrogate still waiting when the run ends becomes U+FFFD.
    if (FHighSurrogate) {
      FRun += QChar(u'\uFFFD');
      FHighSurrogate = 0;
    }
    if (FRun.isEmpty()) return;
    const CharProps& c = FRunProps;
    QTextCharFormat f;
    f.setFontWeight(c.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.Italic);
    f.setFontUnderline(c.Underline);
    f.setFontPointSize(c.HalfPoints / 2.0);
    if (const Font* font = FindFont(c.Font >= 0 ? c.Font : FDefaultFont); font && !font->Name.empty())
      f.setFontFamilies({QString::fromLatin1(font->Name.data(), static_cast<qsizetype>(font->Name.size()))});
    // Index 0 and invalid entries mean automatic, and an index past the table is ignored.
    const bool colored = c.Color > 0 && c.Color < static_cast<int>(FColors.size()) && FColors[c.Color].isValid();
    if (colored) f.setForeground(FColors[c.Color]);
    if (c.Link >= 0) {
      const std::string_view target = RtfHyperlinkTarget(FFields[c.Link]);
      f.setAnchor(true);
      f.setAnchorHref(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())));
      // Link styling is applied only when the options give a valid LinkColor. The text is then
      // underlined, and takes that colour only if it has none of its own.
      if (FOpt.LinkColor.isValid()) {
        f.setFontUnderline(true);
        if (!colored) f.setForeground(FOpt.LinkColor);
      }
    }
    FCur.insertText(FRun, f);
    FRun.clear();
  }

  // A view into the caller's input, so the input must outlive the Reader.
  std::string_view FIn;
  size_t FPos = 0;
  QTextCursor FCur;
  const TXRtfOptions& FOpt;
  std::vector<Group> FStack;
  Group FG;
  bool FStar = false;
  int FFallback = 0;
  int FCodePage = 1252;
  int FDefaultFont = 0;
  std::vector<Font> FFonts;
  // The values -1 and true mean that no font entry is taking a name.
  int FFontEntry = -1;
  bool FFontNameDone = true;
  std::vector<QColor> FColors;
  // A value of -1 marks a component not yet given for the current colour.
  int FRed = -1, FGreen = -1, FBlue = -1;
  // Field instructions, indexed by Group::Field and CharProps::Link.
  std::vector<std::string> FFields;
  QString FRun;
  CharProps FRunProps;
  char16_t FHighSurrogate = 0;
};

}  // namespace

// Returns a view into s holding the target of a HYPERLINK instruction, or empty when s is not one.
// The keyword matches case-insensitively after leading blanks. For example, HYPERLINK \o "tip"
// "dest" returns dest.
std::string_view RtfHyperlinkTarget(std::string_view s) {
  auto skipSpace = [&](size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  };
  size_t i = 0;
  skipSpace(i);
  constexpr std::string_view kw = "HYPERLINK";
  if (s.size() - i < kw.size()) return {};
  for (size_t k = 0; k < kw.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(s[i + k])) != kw[k]) return {};
  i += kw.size();
  // Switches such as \l "bookmark" or \o "tip" come before or after the address; take the first
  // argument that is not a switch.
  while (true) {
    skipSpace(i);
    if (i >= s.size()) return {};
    if (s[i] == '\\') {
      // Only \l, \o and \t take an argument. Every switch skips two characters, and an argument is
      // skipped only when it is quoted.
      const bool takesArgument = i + 1 < s.size() && (s[i + 1] == 'l' || s[i + 1] == 'o' || s[i + 1] == 't');
      i += 2;
      if (takesArgument) {
        skipSpace(i);
        if (i < s.size() && s[i] == '"') {
          const size_t end = s.find('"', i + 1);
          if (end == std::string_view::npos) return {};
          i = end + 1;
        }
      }
      continue;
    }
    if (s[i] == '"') {
      const size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) return {};
      return s.substr(i + 1, end - i - 1);
    }
    // An unquoted target runs to the next blank.
    size_t end = i;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\r' && s[end] != '\n') ++end;
    return s.substr(i, end - i);
  }
}

TXRtfResult ReadRtfDocument(std::string_view rtf, QTextDocument& doc, const TXRtfOptions& options) {
  // doc is cleared first, and cleared again on failure, so a rejected input leaves it empty. The
  // size is checked before the signature.
  doc.clear();
  if (rtf.size() > options.MaxSize) return TXRtfResult::TooLarge;
  if (rtf.substr(0, 5) != "{\\rtf") return TXRtfResult::NotRtf;
  Reader reader(rtf, doc, options);
  const TXRtfResult r = reader.Run();
  if (r != TXRtfResult::Ok) doc.clear();
  return r;
}

}  // namespace XCore
