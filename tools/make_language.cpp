// qu_make_language: builds the programs' language containers from the plain-text sources in data/
// and writes them as byte arrays into a C++ source (and, for inspection, as .xlg files).
//
//   qu_make_language DATA_DIR OUT_CPP [OUT_DIR]
//   qu_make_language --text-ids SOURCE OUT_H
//
// The second form writes the named text identifiers of SOURCE (";name txtX" above a text line) as
// constants, so the code names each text once and a name the data lacks fails the build.
//
// Sources: data/lang/undelete_en.txt (identifier=text), data/lang/tamsun4_en.txt and
// tamsun4_hr.txt (key=text), the RTF documents in data/rtf/. The picture "Finish" is drawn here
// (and written to OUT_DIR/Finish.png for a look).
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/compression.h"
#include "lang/language_table.h"

using namespace XLumen;
using XCore::TXStringStream;

namespace {

struct Source {
  std::map<std::string, std::string> Props;               // "@Name=English"
  std::vector<std::pair<std::string, std::string>> Lines;  // key, text in file order
  std::vector<std::pair<std::string, size_t>> Names;      // ";name txtX", index of the line it names
};

constexpr std::string_view kNameMark = ";name ";

bool IsTextName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "txt") != 0 || !std::isupper(static_cast<unsigned char>(name[3])))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

bool ReadSource(const std::string& path, Source& src) {
  std::string text;
  if (!ReadFile(path, text)) {
    std::fprintf(stderr, "qu_make_language: cannot read %s\n", path.c_str());
    return false;
  }
  int lineNo = 0;
  std::string pendingName;
  std::set<std::string> names;
  for (std::string line : XCore::XTextToLines(text)) {
    ++lineNo;
    if (line.compare(0, kNameMark.size(), kNameMark) == 0) {
      std::string name = line.substr(kNameMark.size());
      if (!pendingName.empty() || !IsTextName(name) || !names.insert(name).second) {
        std::fprintf(stderr, "%s:%d: '%s': a name is txt and letters or digits, used once, one per text\n",
                     path.c_str(), lineNo, name.c_str());
        return false;
      }
      pendingName = name;
      continue;
    }
    if (line.empty() || line[0] == ';' || line[0] == '@') {
      if (!pendingName.empty()) {
        std::fprintf(stderr, "%s:%d: the name %s is not followed by a text\n", path.c_str(), lineNo,
                     pendingName.c_str());
        return false;
      }
      if (line.empty() || line[0] == ';') continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "%s:%d: expected key=text\n", path.c_str(), lineNo);
      return false;
    }
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key[0] == '@')
      src.Props[key.substr(1)] = value;
    else
      src.Lines.emplace_back(key, value);
    if (!pendingName.empty()) src.Names.emplace_back(std::exchange(pendingName, {}), src.Lines.size() - 1);
  }
  if (!pendingName.empty()) {
    std::fprintf(stderr, "%s: the name %s at the end names no text\n", path.c_str(), pendingName.c_str());
    return false;
  }
  return true;
}

uint32_t PropNumber(const Source& s, const char* name) {
  auto it = s.Props.find(name);
  return it == s.Props.end() ? 0 : static_cast<uint32_t>(std::stoul(it->second));
}

std::string Prop(const Source& s, const char* name) {
  auto it = s.Props.find(name);
  return it == s.Props.end() ? std::string() : it->second;
}

void SetHeader(TXLgProject& p, const Source& s, uint32_t appID, uint32_t appVer) {
  p.Name = Prop(s, "Name");
  p.LgID = PropNumber(s, "LgID");
  p.AppID = appID;
  p.AppVer = appVer;
  p.Author = Prop(s, "Author");
  p.Revision = Prop(s, "Revision");
  p.Comments = Prop(s, "Comments");
}

// The finish page's picture: a photo coming back out of a card into a folder, with a tick.
QImage DrawFinishPicture() {
  QImage img(200, 150, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Folder.
  QLinearGradient folder(0, 60, 0, 140);
  folder.setColorAt(0, QColor(255, 206, 84));
  folder.setColorAt(1, QColor(230, 160, 30));
  p.setPen(QPen(QColor(170, 110, 10), 2));
  p.setBrush(folder);
  QPainterPath back;
  back.moveTo(20, 60);
  back.lineTo(60, 60);
  back.lineTo(70, 70);
  back.lineTo(150, 70);
  back.lineTo(150, 135);
  back.lineTo(20, 135);
  back.closeSubpath();
  p.drawPath(back);
  // Photo sticking out of the folder.
  p.save();
  p.translate(90, 65);
  p.rotate(-12);
  p.setPen(QPen(QColor(90, 90, 90), 1.5));
  p.setBrush(Qt::white);
  p.drawRect(-34, -40, 68, 52);
  QLinearGradient sky(0, -36, 0, 8);
  sky.setColorAt(0, QColor(90, 170, 240));
  sky.setColorAt(1, QColor(200, 230, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRect(-30, -36, 60, 44);
  p.setBrush(QColor(255, 220, 60));
  p.drawEllipse(QPointF(16, -24), 6, 6);
  p.setBrush(QColor(60, 140, 70));
  QPainterPath hills;
  hills.moveTo(-30, 8);
  hills.lineTo(-12, -14);
  hills.lineTo(2, 0);
  hills.lineTo(12, -8);
  hills.lineTo(30, 8);
  hills.closeSubpath();
  p.drawPath(hills);
  p.restore();
  // Folder front.
  QLinearGradient front(0, 85, 0, 140);
  front.setColorAt(0, QColor(255, 222, 120));
  front.setColorAt(1, QColor(240, 175, 40));
  p.setPen(QPen(QColor(170, 110, 10), 2));
  p.setBrush(front);
  QPainterPath fr;
  fr.moveTo(14, 88);
  fr.lineTo(156, 88);
  fr.lineTo(150, 135);
  fr.lineTo(20, 135);
  fr.closeSubpath();
  p.drawPath(fr);
  // Tick in a green circle.
  p.setPen(QPen(QColor(30, 110, 40), 2));
  p.setBrush(QColor(60, 170, 70));
  p.drawEllipse(QPointF(160, 110), 26, 26);
  p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(147, 110);
  tick.lineTo(157, 120);
  tick.lineTo(174, 99);
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  p.end();
  return img;
}

bool AddItem(TXLgProject& p, const std::string& name, const std::string& dataClass, const std::string& bytes) {
  auto* it = static_cast<TXBI*>(p.Items()->Add());
  it->Name = name;
  it->Data()->Compressed = true;
  it->Data()->DataClass = dataClass;
  it->Data()->SetData(bytes);
  it->Data()->Size = static_cast<int64_t>(bytes.size());
  return !bytes.empty();
}

bool BuildUndelete(const std::string& dataDir, std::string& out) {
  Source src;
  if (!ReadSource(dataDir + "/lang/undelete_en.txt", src)) return false;
  auto* p = XCore::XCreate<TXLgProject>();
  SetHeader(*p, src, 7000, 500);
  std::string words;
  for (const auto& [key, text] : src.Lines) {
    if (key.size() != 8 || key.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      std::fprintf(stderr, "undelete_en.txt: '%s' is not an identifier of eight hexadecimal digits\n", key.c_str());
      XCore::XFree(p);
      return false;
    }
    // The table keeps "#13#10" as it is in identifiers from 80000000 on: it would show literally.
    if (key[0] >= '8' && text.find("#13#10") != std::string::npos) {
      std::fprintf(stderr, "undelete_en.txt: %s would show \"#13#10\" as it is; write the text on one line\n",
                   key.c_str());
      XCore::XFree(p);
      return false;
    }
    words += key + "=" + PackText(text) + "\r\n";
  }
  p->WordsStream.WriteBuffer(words.data(), static_cast<int64_t>(words.size()));
  bool ok = true;
  for (const char* doc : {"dprlicense", "dprhelp", "dprcardhelp"}) {
    std::string rtf;
    if (!ReadFile(dataDir + "/rtf/" + doc + ".rtf", rtf)) {
      std::fprintf(stderr, "qu_make_language: missing %s.rtf\n", doc);
      ok = false;
    }
    ok = ok && AddItem(*p, doc, ".rtf", rtf);
  }
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  ok = ok && DrawFinishPicture().save(&buf, "PNG");
  ok = ok && AddItem(*p, "Finish", ".png", std::string(png.constData(), static_cast<size_t>(png.size())));
  TXStringStream s;
  ok = ok && SaveLanguageProject(*p, s, 7000, 500);
  out = s.DataString();
  XCore::XFree(p);
  return ok;
}

bool BuildUninstaller(const std::string& path, std::string& out) {
  Source src;
  if (!ReadSource(path, src)) return false;
  auto* p = XCore::XCreate<TXLgProject>();
  SetHeader(*p, src, 112, 400);
  std::string words;
  for (const auto& [key, text] : src.Lines) {
    bool packed = key.size() == 12 && key[0] == 'y';
    words += key + "=" + (packed ? PackText(text) : text) + "\r\n";
  }
  p->WordsStream.WriteBuffer(words.data(), static_cast<int64_t>(words.size()));
  TXStringStream s;
  bool ok = SaveLanguageProject(*p, s, 112, 400);
  out = s.DataString();
  XCore::XFree(p);
  return ok;
}

void WriteArray(std::string& cpp, const char* name, const std::string& bytes) {
  cpp += "static const unsigned char k" + std::string(name) + "[] = {";
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) cpp += "\n   ";
    std::snprintf(buf, sizeof buf, " %u,", static_cast<unsigned char>(bytes[i]));
    cpp += buf;
  }
  cpp += "\n};\n";
  cpp += "TXLangBlob " + std::string(name) + "() { return {k" + name + ", sizeof k" + name + "}; }\n\n";
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// A comment that cannot run on into the next line or end the header's own comments.
std::string CommentText(const std::string& text) {
  std::string c = text.size() > 70 ? text.substr(0, 67) + "..." : text;
  while (!c.empty() && (c.back() == '\\' || c.back() == ' ')) c.pop_back();
  return c;
}

// Writes only when the constants changed, so a new text elsewhere recompiles nothing.
bool WriteTextIDs(const std::string& sourcePath, const std::string& outPath) {
  Source src;
  if (!ReadSource(sourcePath, src)) return false;
  std::string h =
      "// Generated by qu_make_language from " + sourcePath.substr(sourcePath.rfind('/') + 1) +
      ": do not edit.\n// The program's texts by name: XText(txtClose) is \"&Close\" in the current language.\n"
      "#pragma once\n\n#include <cstdint>\n\nnamespace XLumen {\n\n";
  std::set<std::string> ids;
  for (const auto& [name, index] : src.Names) {
    const auto& [key, text] = src.Lines[index];
    if (key.size() != 8 || key.find_first_not_of("0123456789ABCDEF") != std::string::npos || !ids.insert(key).second) {
      std::fprintf(stderr, "%s: %s names '%s': no identifier of eight hexadecimal digits, or one named already\n",
                   sourcePath.c_str(), name.c_str(), key.c_str());
      return false;
    }
    h += "inline constexpr uint32_t " + name + " = 0x" + key + ";  // " + CommentText(text) + "\n";
  }
  h += "\n}  // namespace XLumen\n";
  std::string old;
  if (ReadFile(outPath, old) && old == h) return true;
  if (!WriteFile(outPath, h)) {
    std::fprintf(stderr, "qu_make_language: cannot write %s\n", outPath.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--text-ids") return WriteTextIDs(argv[2], argv[3]) ? 0 : 1;
  if (argc < 3) {
    std::fprintf(stderr, "usage: qu_make_language DATA_DIR OUT_CPP [OUT_DIR]\n       qu_make_language --text-ids SOURCE OUT_H\n");
    return 2;
  }
  std::string dataDir = argv[1];
  std::string undelete, unEn, unHr;
  if (!BuildUndelete(dataDir, undelete) || !BuildUninstaller(dataDir + "/lang/tamsun4_en.txt", unEn) ||
      !BuildUninstaller(dataDir + "/lang/tamsun4_hr.txt", unHr)) {
    std::fprintf(stderr, "qu_make_language: building the language data failed\n");
    return 1;
  }
  std::string cpp = "// Generated by qu_make_language from data/: do not edit.\n#include \"lang_data.h\"\n\nnamespace XLumen {\n\n";
  WriteArray(cpp, "UndeleteEnglish", undelete);
  WriteArray(cpp, "UninstallerEnglish", unEn);
  WriteArray(cpp, "UninstallerCroatian", unHr);
  cpp += "}  // namespace XLumen\n";
  if (!WriteFile(argv[2], cpp)) {
    std::fprintf(stderr, "qu_make_language: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc > 3) {
    std::string dir = argv[3];
    WriteFile(dir + "/undelete_en.xlg", undelete);
    WriteFile(dir + "/tamsun4_en.xlg", unEn);
    WriteFile(dir + "/tamsun4_hr.xlg", unHr);
    DrawFinishPicture().save(QString::fromStdString(dir + "/Finish.png"), "PNG");
  }
  return 0;
}
