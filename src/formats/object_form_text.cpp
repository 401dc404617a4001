/*
 * Writes an object's stored published properties as indented form text, and reads such text back
 * into an existing object. Writing recurses through the class's properties: object properties are
 * flattened into dotted names, collections become item … end blocks, and binary properties become
 * hex blocks. Reading takes two passes. FTParser first builds a tree of FTObject, FTProp and
 * FTValue without touching any object. ApplyProps then walks each dotted path through the target
 * and sets what it finds, passing over unknown names. Both directions stop at kMaxDepth, and
 * FormTextTopProperty uses only the parse pass.
 */
#include "formats/object_form_text.h"

#include <QString>

#include <cctype>
#include <memory>
#include <vector>

#include "formats/object_properties.h"
#include "formats/xml_writer.h"

namespace XCore {

namespace {

constexpr int kMaxDepth = kObjectTextMaxDepth;

// Printable ASCII goes into quoted runs with each quote doubled, and every other code point
// becomes #n. For example "a\tb" gives 'a'#9'b', and "it's" gives 'it''s'.
std::string QuoteFormText(const std::string& s) {
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  std::string out;
  bool inQuote = false;
  for (qsizetype i = 0; i < q.size(); ++i) {
    uint32_t cp = q.at(i).unicode();
    // A high surrogate followed by a low one is joined into one code point; a surrogate without
    // its partner is written as its own #n.
    if (QChar::isHighSurrogate(cp) && i + 1 < q.size() && QChar::isLowSurrogate(q.at(i + 1).unicode())) {
      cp = QChar::surrogateToUcs4(q.at(i).unicode(), q.at(i + 1).unicode());
      ++i;
    }
    if (cp >= 32 && cp < 127) {
      if (!inQuote) out += '\'';
      inQuote = true;
      out += static_cast<char>(cp);
      if (cp == '\'') out += '\'';
    } else {
      if (inQuote) out += '\'';
      inQuote = false;
      out += "#" + std::to_string(cp);
    }
  }
  if (inQuote) out += '\'';
  // An empty input still yields a literal, so the reader finds a value after the '='.
  if (out.empty()) out = "''";
  return out;
}

// Only strings and string lists are quoted here; every other kind uses the property's own text,
// which ParseValue then reads as a number, set or identifier.
std::string FormTextValue(const TXObject* obj, const TXPropInfo* pi) {
  switch (pi->Kind) {
    case TXPropKind::String: return QuoteFormText(pi->GetStr(obj));
    case TXPropKind::StringList: {
      std::string out = "(";
      // Each line becomes one quoted item, as in ( 'a' 'b'), which ParseValue reads back as a
      // List.
      for (const std::string& l : pi->GetLines(obj)) out += " " + QuoteFormText(l);
      return out + ")";
    }
    default: return pi->GetText(obj);
  }
}

// Appends obj's stored properties at indent spaces. prefix carries the dotted path of the object
// properties above, so a sub-object's field comes out as Obj.LgID instead of as a nested block.
void WriteFormTextProps(std::string& out, const TXObject* obj, const std::string& prefix, int indent, int depth) {
  // Past the depth bound, the rest of the tree is left out without any error.
  if (depth > kMaxDepth) return;
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const TXPropInfo* pi : obj->ClassType()->Properties()) {
    if (!pi->IsStored(obj)) continue;
    if (pi->Kind == TXPropKind::Collection) {
      auto* coll = dynamic_cast<const TXCollection*>(pi->GetObject(obj));
      if (!coll) continue;
      // The items restart with an empty prefix and four more spaces. Each item begins on a new
      // line, and the closing '>' follows the last end on the same line.
      out += pad + prefix + pi->Name + " = <";
      for (int i = 0; i < coll->Count(); ++i) {
        out += "\r\n" + pad + "  item\r\n";
        WriteFormTextProps(out, coll->Items(i), "", indent + 4, depth + 1);
        out += pad + "  end";
      }
      out += ">\r\n";
      continue;
    }
    if (pi->Kind == TXPropKind::Object) {
      const TXObject* o = pi->GetObject(obj);
      // An object property writes no line of its own; its fields follow at the same indent under
      // the longer prefix, and ApplyProp's dotted-path walk undoes this.
      if (o) WriteFormTextProps(out, o, prefix + pi->Name + ".", indent, depth + 1);
      continue;
    }
    // Default values are left out only for plain properties; collections and object properties
    // were handled above.
    if (pi->IsDefault(obj)) continue;
    out += pad + prefix + pi->Name + " = " + FormTextValue(obj, pi) + "\r\n";
  }
  for (auto& bp : BinaryProps(obj)) {
    if (!bp.Write) continue;
    std::string hex = BytesToHex(WrittenBinary(bp));
    out += pad + prefix + bp.Name + " = {";
    // The hex text is split into lines of 64 characters, that is 32 bytes each.
    for (size_t i = 0; i < hex.size(); i += 64) out += "\r\n" + pad + "  " + hex.substr(i, 64);
    out += "}\r\n";
  }
}

// --- form text: reading ---------------------------------------------------------------------------------------

struct FTValue;
// One "path = value" line. Path keeps its dots until ApplyProp walks it.
struct FTProp {
  std::string Path;
  std::shared_ptr<FTValue> Value;
};
// K says which field holds the value. For example, [a, b] is a Set with Text "[a,b]", a list fills
// Items, and a binary block keeps its decoded bytes in Text.
struct FTValue {
  enum Kind { Number, String, Ident, Set, List, Collection, Binary } K = Number;
  std::string Text;                         // number, string, identifier, set text, binary bytes
  std::vector<FTValue> Items;               // list
  std::vector<std::vector<FTProp>> Entries;  // collection items
};
// Name is empty when the header has no "Name:" part.
struct FTObject {
  std::string Name, Class;
  std::vector<FTProp> Props;
  std::vector<FTObject> Children;
};

// A recursive-descent reader over S with the cursor P. It holds a reference to the text, so the
// string must outlive the parser.
class FTParser {
public:
  explicit FTParser(const std::string& s) : S(s) {}

  // Reads "object|inherited|inline [Name:] Class [index]", then properties and child objects up to
  // the matching end. Children are parsed so that the text stays in step, but ReadObjectFormText
  // applies only the top object's Props.
  bool ParseObject(FTObject& o, int depth) {
    if (depth > kMaxDepth) return false;
    std::string kw = Word();
    if (kw != "object" && kw != "inherited" && kw != "inline") return false;
    std::string a = Word();
    if (a.empty()) return false;
    Skip();
    // A colon after the first word means that word was the name and the class follows.
    if (Peek() == ':') {
      ++P;
      o.Name = a;
      o.Class = Word();
    } else {
      o.Class = a;
    }
    Skip();
    if (Peek() == '[') {  // an index after the class name
      while (P < S.size() && S[P] != ']') ++P;
      if (P < S.size()) ++P;
    }
    for (;;) {
      Skip();
      if (P >= S.size()) return false;
      // The position is saved so the recursive call can reread the child's header keyword.
      size_t save = P;
      std::string w = Word();
      if (w == "end") return true;
      if (w == "object" || w == "inherited" || w == "inline") {
        P = save;
        o.Children.emplace_back();
        if (!ParseObject(o.Children.back(), depth + 1)) return false;
        continue;
      }
      // A non-word here, such as a stray symbol, fails the whole parse instead of looping without
      // progress.
      if (w.empty()) return false;
      FTProp prop;
      if (!ParseProp(w, prop, depth)) return false;
      o.Props.push_back(std::move(prop));
    }
  }

private:
  // A reference, not a copy, of the caller's text.
  const std::string& S;
  size_t P = 0;

  // '\0' past the end lets callers compare without their own bounds check.
  char Peek() const { return P < S.size() ? S[P] : '\0'; }
  void Skip() {
    while (P < S.size() && std::isspace(static_cast<unsigned char>(S[P]))) ++P;
  }
  // Words include dots and underscores, so a dotted path such as Obj.LgID comes back whole. An
  // empty result means the next character is not a word character.
  std::string Word() {
    // Keeps substr from starting past the end.
    if (P > S.size()) P = S.size();
    Skip();
    size_t b = P;
    while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '_' || S[P] == '.')) ++P;
    return S.substr(b, P - b);
  }

  // Expects '=' after the path; the value is parsed one level deeper than the property.
  bool ParseProp(const std::string& path, FTProp& prop, int depth) {
    Skip();
    if (Peek() != '=') return false;
    ++P;
    prop.Path = path;
    prop.Value = std::make_shared<FTValue>();
    return ParseValue(*prop.Value, depth + 1);
  }

  // Builds a QString so that #n code points and UTF-8 pieces join into one string, then returns it
  // as UTF-8.
  bool ParseString(std::string& out) {
    // 'text' pieces and #nnn characters, joined by +.
    QString q;
    Skip();
    for (;;) {
      // Pieces join when they touch ('a'#13'b') or across a "+"; a blank ends the string.
      char c = Peek();
      if (c == '\'') {
        ++P;
        std::string piece;
        for (;;) {
          if (P >= S.size()) return false;
          if (S[P] == '\'') {
            // A doubled quote inside a piece is one literal quote.
            if (P + 1 < S.size() && S[P + 1] == '\'') {
              piece += '\'';
              P += 2;
              continue;
            }
            ++P;
            break;
          }
          piece += S[P++];
        }
        q += QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
      } else if (c == '#') {
        ++P;
        uint32_t v = 0;
        size_t b = P;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])) && P - b < 8) v = v * 10 + (S[P++] - '0');
        if (P == b) return false;
        // A value above the Unicode range, such as #1114112, becomes '?'.
        if (v > 0x10FFFF) v = '?';
        char32_t cp = v;
        q += QString::fromUcs4(&cp, 1);
      } else if (c == '+') {
        ++P;
        Skip();
      } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
        // Whitespace ends the string unless a '+' follows it. So 'a' + 'b' joins, while the next
        // property name is left for the caller.
        size_t save = P;
        Skip();
        if (Peek() != '+') {
          P = save;
          break;
        }
      } else {
        break;
      }
    }
    QByteArray b = q.toUtf8();
    out.assign(b.constData(), static_cast<size_t>(b.size()));
    return true;
  }

  // The kind is chosen from the first character: a quote or '#' for a string, a sign or digit for
  // a number, then '[' set, '(' list, '<' collection, '{' binary, and anything else an identifier.
  bool ParseValue(FTValue& v, int depth) {
    if (depth > kMaxDepth) return false;
    Skip();
    char c = Peek();
    if (c == '\'' || c == '#') {
      v.K = FTValue::String;
      return ParseString(v.Text);
    }
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      v.K = FTValue::Number;
      size_t b = P++;
      // The number text runs over letters, digits and dots, and over a sign only right after e or
      // E, so -1.5E+3 is one token. The text itself is not checked here.
      while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '.' ||
                              ((S[P] == '-' || S[P] == '+') && (S[P - 1] == 'e' || S[P - 1] == 'E'))))
        ++P;
      v.Text = S.substr(b, P - b);
      return true;
    }
    if (c == '[') {
      v.K = FTValue::Set;
      size_t b = P;
      while (P < S.size() && S[P] != ']') ++P;
      if (P >= S.size()) return false;
      ++P;
      v.Text = S.substr(b, P - b);
      // Blanks are removed from the set text, so [a, b] is kept as [a,b].
      std::string compact;
      for (char ch : v.Text)
        if (!std::isspace(static_cast<unsigned char>(ch))) compact += ch;
      v.Text = compact;
      return true;
    }
    if (c == '(') {
      v.K = FTValue::List;
      ++P;
      for (;;) {
        Skip();
        if (Peek() == ')') {
          ++P;
          return true;
        }
        // Running out of text before ')' fails the list.
        if (P >= S.size()) return false;
        v.Items.emplace_back();
        if (!ParseValue(v.Items.back(), depth + 1)) return false;
      }
    }
    if (c == '<') {
      v.K = FTValue::Collection;
      ++P;
      for (;;) {
        Skip();
        if (Peek() == '>') {
          ++P;
          return true;
        }
        // Each entry is "item [index] name = value … end", and each of its properties is read by
        // ParseProp.
        std::string w = Word();
        if (w != "item") return false;
        Skip();
        if (Peek() == '[') {
          while (P < S.size() && S[P] != ']') ++P;
          if (P < S.size()) ++P;
        }
        std::vector<FTProp> entry;
        for (;;) {
          std::string pw = Word();
          if (pw == "end") break;
          if (pw.empty()) return false;
          FTProp prop;
          if (!ParseProp(pw, prop, depth + 1)) return false;
          entry.push_back(std::move(prop));
        }
        v.Entries.push_back(std::move(entry));
      }
    }
    if (c == '{') {
      v.K = FTValue::Binary;
      ++P;
      size_t b = P;
      while (P < S.size() && S[P] != '}') ++P;
      if (P >= S.size()) return false;
      std::string hex = S.substr(b, P - b);
      ++P;
      // Fails when the text between the braces is not valid hex.
      return HexToBytes(hex, v.Text);
    }
    // An identifier, such as True or an enumeration name; an empty word fails.
    v.K = FTValue::Ident;
    v.Text = Word();
    return !v.Text.empty();
  }
};

// Declared ahead because ApplyProp and ApplyProps call each other for collection items.
void ApplyProps(TXObject* obj, const std::vector<FTProp>& props, int depth);

// Each dotted segment must name a non-simple property whose object exists; otherwise the whole
// line is dropped. For example, Obj.DataIndex first looks up Obj on obj, then DataIndex on that
// object.
void ApplyProp(TXObject* obj, const FTProp& prop, int depth) {
  if (depth > kMaxDepth || !prop.Value) return;
  // Walk the dotted path through object properties.
  std::string path = prop.Path;
  TXObject* target = obj;
  size_t dot;
  while ((dot = path.find('.')) != std::string::npos) {
    const TXPropInfo* pi = target->ClassType()->Props(path.substr(0, dot));
    if (!pi || pi->IsSimple()) return;
    target = pi->GetObject(target);
    if (!target) return;
    path = path.substr(dot + 1);
  }
  const FTValue& v = *prop.Value;
  const TXPropInfo* pi = target->ClassType()->Props(path);
  // A name that is not a published property is tried as a binary property; anything else is passed
  // over.
  if (!pi) {
    if (v.K == FTValue::Binary) ReadBinary(target, path, v.Text);
    return;
  }
  if (pi->Kind == TXPropKind::Collection) {
    auto* coll = dynamic_cast<TXCollection*>(pi->GetObject(target));
    if (!coll || v.K != FTValue::Collection) return;
    // The collection is cleared and rebuilt, so its items follow the text in count and order. When
    // Add returns null, the remaining entries are dropped.
    coll->Clear();
    for (const auto& entry : v.Entries) {
      TXCollectionItem* it = coll->Add();
      if (!it) break;
      ApplyProps(it, entry, depth + 1);
    }
    return;
  }
  // An object property named without a further dot carries no value of its own.
  if (!pi->IsSimple()) return;
  switch (v.K) {
    // A list sets only a writable string list, and each item's Text is used whatever its kind. An
    // exception from the setter is swallowed.
    case FTValue::List: {
      std::vector<std::string> lines;
      for (const auto& i : v.Items) lines.push_back(i.Text);
      if (pi->Kind == TXPropKind::StringList && !pi->ReadOnly) {
        try {
          pi->SetLines(target, lines);
        } catch (...) {
        }
      }
      return;
    }
    case FTValue::Collection:
    case FTValue::Binary: return;
    // Numbers, strings, identifiers and sets all go through SetSimple as text.
    default: SetSimple(target, pi, v.Text);
  }
}

void ApplyProps(TXObject* obj, const std::vector<FTProp>& props, int depth) {
  for (const auto& p : props) ApplyProp(obj, p, depth);
}

// The first exact, case-sensitive match wins; later duplicates are ignored.
const FTProp* FindProp(const std::vector<FTProp>& props, const std::string& name) {
  for (const auto& p : props)
    if (p.Path == name) return &p;
  return nullptr;
}

}  // namespace

std::string WriteObjectFormText(const TXObject* obj, const std::string& name) {
  // An empty name gives the "object Class" header; lines end in CR LF.
  std::string out = "object " + (name.empty() ? obj->ClassName() : name + ": " + obj->ClassName()) + "\r\n";
  WriteFormTextProps(out, obj, "", 2, 0);
  out += "end\r\n";
  return out;
}

// Returns false for a null obj, a failed parse or an exception. true does not mean that every
// property was set, since unknown or unsettable names are passed over.
bool ReadObjectFormText(TXObject* obj, const std::string& text) {
  if (!obj) return false;
  try {
    FTObject top;
    FTParser parser(text);
    if (!parser.ParseObject(top, 0)) return false;
    ApplyProps(obj, top.Props, 0);
    return true;
  } catch (...) {
    return false;
  }
}

// Returns the Text of the value, which is empty for a list or a collection.
std::string FormTextTopProperty(const std::string& text, const std::string& name) {
  try {
    FTObject top;
    FTParser parser(text);
    if (!parser.ParseObject(top, 0)) return {};
    if (const FTProp* p = FindProp(top.Props, name))
      if (p->Value) return p->Value->Text;
  } catch (...) {
  }
  return {};
}

}  // namespace XCore
