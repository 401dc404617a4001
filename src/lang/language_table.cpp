/*
 * Implements the application's language support: a packing of text into pairs of base-36 digits,
 * the table TXLg that finds texts by numeric id, its persistent collections and filer, a localizer
 * registry, and TXLanguageOffer, which chooses among language files. When a language is added, the
 * offer reads only its header and orders the offered list by the Preferred ids. Select loads a
 * full TXLgProject, copies its items and words into the global table from XLg, then notifies.
 * BeginLanguageSwitch and EndLanguageSwitch bracket a switch, so localizers run once, after the
 * new table is in place.
 */
#include "lang/language_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/error_records.h"
#include "core/text_helpers.h"
#include "formats/compression.h"
#include "core/publishing.h"

namespace XLumen {

using namespace XCore;

// A digit's value is its position in this 36-character alphabet.
const char kLgDigits[37] = "K7QW2E9R4T1Y6U0I3O8P5ASDFGHJLZXCVBNM";

namespace {

int DigitValue(char c) {
  // The reverse table is built once, on the first call; characters outside kLgDigits map to -1.
  static int table[256];
  static bool init = [] {
    std::fill(std::begin(table), std::end(table), -1);
    for (int i = 0; i < 36; ++i) table[static_cast<unsigned char>(kLgDigits[i])] = i;
    return true;
  }();
  (void)init;
  return table[static_cast<unsigned char>(c)];
}

std::vector<std::string> SplitLines(const std::string& text) { return XTextToLines(text); }

}  // namespace

std::string PackText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (unsigned char c : utf8) {
    // Each byte becomes two digits, the high one first. Example: byte 200 is 5*36+20, written as
    // the digits at positions 5 and 20; the output is twice as long as the input.
    out += kLgDigits[c / 36];
    out += kLgDigits[c % 36];
  }
  return out;
}

std::string UnpackText(const std::string& packed) {
  std::string out;
  out.reserve(packed.size() / 2);
  // The i+1 bound drops a trailing odd character.
  for (size_t i = 0; i + 1 < packed.size(); i += 2) {
    int d1 = DigitValue(packed[i]), d2 = DigitValue(packed[i + 1]);
    // A pair with a character outside the alphabet, or worth more than 255 (up to 35*36+35 =
    // 1295), is skipped rather than failing.
    if (d1 < 0 || d2 < 0) continue;
    int v = d1 * 36 + d2;
    if (v > 255) continue;
    out += static_cast<char>(v);
  }
  return out;
}

std::string ExpandLineBreaks(const std::string& s) {
  std::string out;
  size_t pos = 0, hit;
  // Example: "a#13#10b" becomes "a", CR, LF, "b"; the six characters become two.
  while ((hit = s.find("#13#10", pos)) != std::string::npos) {
    out.append(s, pos, hit - pos);
    out += "\r\n";
    pos = hit + 6;
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// --- localised collections ----------------------------------------------------------------------------------

X_PUBLISHED(TXLocalizedPersistent) { p.Prop("LgID", &TXLocalizedPersistent::LgID).Default(0); }

bool TXLocalizedPersistent::AssignFrom(TXPersistent* source) {
  TXNamedPersistent::AssignFrom(source);
  // LgID is taken only from a source that offers IXLocalizable; otherwise it stays as it was after
  // the base assign.
  if (auto* l = dynamic_cast<IXLocalizable*>(source)) LgID = l->GetLgID();
  return true;
}

X_PUBLISHED(TXLocalizedCollectionItem) {
  p.Prop("Name", &TXLocalizedCollectionItem::Name);
  p.Prop("LgID", &TXLocalizedCollectionItem::LgID).Default(0);
}

bool TXLocalizedCollectionItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXLocalizedCollectionItem*>(source);
  // Only another TXLocalizedCollectionItem is accepted.
  if (!s) return false;
  Name = s->Name;
  LgID = s->LgID;
  return true;
}

X_REGISTER_CLASS(TXLocalizedCollection)

TXLocalizedCollection::TXLocalizedCollection(const XCore::TXClass* itemClass, TXPersistent* owner)
    : TXCollection(itemClass, owner), FLocalized(XCreate<TXLocalizedPersistent>()) {}

TXLocalizedCollection::~TXLocalizedCollection() { XFree(FLocalized); }

X_PUBLISHED(TXStringItem) { p.Prop("Text", &TXStringItem::Text); }

bool TXStringItem::AssignFrom(TXPersistent* source) {
  if (!TXLocalizedCollectionItem::AssignFrom(source)) return false;
  // A localized source that is not a TXStringItem copies Name and LgID but leaves Text as it was.
  if (auto* s = dynamic_cast<TXStringItem*>(source)) Text = s->Text;
  return true;
}

X_REGISTER_CLASS(TXStringCollection)

TXStringItem* TXStringCollection::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (XSameText(ItemAs<TXStringItem>(i)->Name, name)) return ItemAs<TXStringItem>(i);
  return nullptr;
}

TXStringItem* TXStringCollection::AddText(const std::string& name, const std::string& text) {
  auto* it = static_cast<TXStringItem*>(Add());
  it->Name = name;
  it->Text = text;
  return it;
}

// --- items and tables --------------------------------------------------------------------------------------------

X_REGISTER_CLASS(TXBI)
X_REGISTER_CLASS(TXBCollection)

TXBI* TXBCollection::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (XSameText(Items(i)->Name, name)) return Items(i);
  return nullptr;
}

const std::string* TXW::Find(uint32_t id) const {
  // Linear search: with a repeated id, the value appended first wins.
  for (const auto& p : *this)
    if (p.first == id) return &p.second;
  return nullptr;
}

X_REGISTER_CLASS(TXLg)

TXLg::TXLg() : FItems(XCreate<TXBCollection>(this)) {}

TXLg::~TXLg() { XFree(FItems); }

std::string TXLg::GetText(uint32_t id) const {
  const std::string* stored = Words.Find(id);
  if (!stored) return {};
  std::string text = UnpackText(*stored);
  // Ids with the high bit set keep #13#10 as written; for all others it becomes CR LF.
  if (!(id & 0x80000000u)) text = ExpandLineBreaks(text);
  return text;
}

uint32_t TXLg::LgID() const {
  int64_t v = 0;
  // Id 1 holds the language id as text. A missing text, no number, or a number outside 0 to
  // 0xFFFFFFFF gives 0.
  if (!XTextToInt64(GetText(1), v) || v < 0 || v > 0xFFFFFFFFll) return 0;
  return static_cast<uint32_t>(v);
}

void TXLg::LoadWordsText(const std::string& text) {
  try {
    for (const std::string& line : SplitLines(text)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string id(XTrim(line.substr(0, eq)));
      // An id is one to eight hex digits, so it always fits uint32_t; example: "1A" gives 26.
      if (id.empty() || id.size() > 8) continue;
      uint32_t v = 0;
      bool ok = true;
      for (char c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
          ok = false;
          break;
        }
        v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                       : std::tolower(c) - 'a' + 10);
      }
      // Id 0 and non-hex ids are skipped. Values are appended, not merged, so a repeated id keeps
      // its first value for lookups.
      if (!ok || v == 0) continue;
      Words.emplace_back(v, line.substr(eq + 1));
    }
  } catch (...) {
    // Loading ends; what was appended stays.
  }
  // Notifies only when AutoNotify is set and this is the global table; Select turns AutoNotify off
  // around its own load.
  if (AutoNotify && this == XLg()) NotifyLocalizers();
}

void TXLg::LoadWords(TStream& stream, bool rewind) {
  std::string text;
  try {
    if (rewind) stream.SetPosition(0);
    // Reads from the current position to the end, in pieces of at most 1 MiB. A read of zero or
    // less ends early, and the text is cut to what was read.
    int64_t left = stream.GetSize() - stream.GetPosition();
    if (left > 0) {
      text.resize(static_cast<size_t>(left));
      int64_t got = 0;
      while (got < left) {
        int32_t n = stream.Read(text.data() + got, static_cast<int32_t>(std::min<int64_t>(left - got, 1 << 20)));
        if (n <= 0) break;
        got += n;
      }
      text.resize(static_cast<size_t>(got));
    }
  } catch (...) {
  }
  LoadWordsText(text);
}

TMemoryStream& TXLg::GetItemStream(const std::string& name) const {
  // A missing item, or one without data, answers a single static empty stream, cleared on each
  // such call.
  static TMemoryStream empty;
  TXBI* it = FItems->Find(name);
  if (!it || !it->Data()) {
    empty.Clear();
    return empty;
  }
  // Rewound so that callers read from the start.
  it->Data()->DataStream().SetPosition(0);
  return it->Data()->DataStream();
}

bool TXLg::AddItem(const std::string& name, const std::string& dataClass, TStream& stream) {
  auto* it = static_cast<TXBI*>(FItems->Add());
  it->Name = name;
  // On a failed load the new item is freed and false is answered.
  if (!it->Data()->LoadFromStream(dataClass, stream)) {
    XFree(it);
    return false;
  }
  return true;
}

void TXLg::Clear() {
  Words.clear();
  if (FItems) FItems->Clear();
}

bool TXLg::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXLg*>(source);
  if (!s) return false;
  Words = s->Words;
  FItems->Assign(s->FItems);
  AutoNotify = s->AutoNotify;
  // Ignores AutoNotify; NotifyLocalizers still does nothing while a switch is on.
  if (this == XLg()) NotifyLocalizers();
  return true;
}

std::string TXLg::GetLanguageCode() const {
  char buf[16];
  // Example: LgID 0x00010409 gives "0409"; only the low 16 bits are printed, as four lowercase hex
  // digits.
  std::snprintf(buf, sizeof buf, "%04x", LgID() & 0xFFFF);
  return buf;
}

TXLg* XLg() {
  // Created on the first call and never freed.
  static TXLg* table = XCreate<TXLg>();
  return table;
}

// --- listeners ------------------------------------------------------------------------------------------------------

namespace {
struct Localizer {
  const void* Object;
  int Tag;
  TXLocalizeProc Proc;
};
std::vector<Localizer>& Localizers() {
  static auto* v = new std::vector<Localizer>;
  return *v;
}
bool gSwitching = false;
}  // namespace

void RegisterLocalizer(const void* object, TXLocalizeProc proc, int tag) {
  // Duplicates are kept; each registration is a separate entry.
  Localizers().push_back({object, tag, proc});
  // Outside a switch, the new localizer runs at once so its object shows the current language.
  if (gSwitching || !proc) return;
  try {
    proc();
  } catch (...) {
    // Registration stands; the listener runs again at the next change.
  }
}

void UnregisterLocalizer(const void* object, int tag) {
  auto& v = Localizers();
  // Removes only the first entry with this object and tag.
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->Object == object && it->Tag == tag) {
      v.erase(it);
      return;
    }
}

void NotifyLocalizers() {
  // Nothing runs during a switch; EndLanguageSwitch gives the one notification.
  if (gSwitching) return;
  try {
    // Index-based: a listener may register or unregister others.
    for (size_t i = 0; i < Localizers().size(); ++i) {
      // The proc is copied before the call, so a listener that removes entries does not destroy
      // the function being run.
      TXLocalizeProc p = Localizers()[i].Proc;
      if (p) p();
    }
  } catch (...) {
    // The first listener that fails ends this walk.
  }
}

void BeginLanguageSwitch() { gSwitching = true; }

void EndLanguageSwitch(bool notify) {
  // Cleared before notifying, since NotifyLocalizers does nothing while switching.
  gSwitching = false;
  if (notify) NotifyLocalizers();
}

bool LanguageSwitching() { return gSwitching; }
int LocalizerCount() { return static_cast<int>(Localizers().size()); }

// --- headers and projects -----------------------------------------------------------------------------------------

X_PUBLISHED(TXLgHeader) {
  p.Prop("Name", &TXLgHeader::Name);
  p.Prop("LgID", &TXLgHeader::LgID).Default(0);
  p.Prop("AppID", &TXLgHeader::AppID).Default(0);
  p.Prop("AppVer", &TXLgHeader::AppVer).Default(0);
  p.Prop("Revision", &TXLgHeader::Revision);
  p.Prop("Author", &TXLgHeader::Author);
  p.Prop("Contact", &TXLgHeader::Contact);
  p.Prop("Comments", &TXLgHeader::Comments);
  p.Prop("Data", &TXLgHeader::Data);
}

void TXLgHeader::Clear() {
  Name.clear();
  LgID = AppID = AppVer = 0;
  Revision.clear();
  Author.clear();
  Contact.clear();
  Comments.clear();
  Data.clear();
  FileName.clear();
  // Stream is cleared here, not freed.
  Stream = nullptr;
}

bool TXLgHeader::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXLgHeader*>(source);
  if (!s) return false;
  Name = s->Name;
  LgID = s->LgID;
  AppID = s->AppID;
  AppVer = s->AppVer;
  Revision = s->Revision;
  Author = s->Author;
  Contact = s->Contact;
  Comments = s->Comments;
  Data = s->Data;
  FileName = s->FileName;
  // The stream pointer is shared, not duplicated.
  Stream = s->Stream;
  return true;
}

X_REGISTER_CLASS(TXLgProject)

TXLgProject::TXLgProject() : FItems(XCreate<TXBCollection>(this)) {}

TXLgProject::~TXLgProject() { XFree(FItems); }

void TXLgProject::Clear() {
  TXLgHeader::Clear();
  WordsStream.Clear();
  if (FItems) FItems->Clear();
}

void TXLgIDStringList::SetDefaultLgID(uint32_t id) {
  FDefault = id;
  // The callback runs on every set, even when the id has not changed.
  if (OnDefaultChanged) OnDefaultChanged();
}

uint32_t TXLgIDStringList::LgIDAt(int i) const {
  int64_t v = 0;
  // An index out of range, a blank line, "$" notation, or a number that does not parse or lies
  // outside 0 to 0xFFFFFFFF all give kDefaultLgID.
  if (i < 0 || i >= static_cast<int>(Lines.size())) return kDefaultLgID;
  std::string t(XTrim(Lines[static_cast<size_t>(i)]));
  if (t.empty() || t[0] == '$' || !XTextToInt64(t, v) || v < 0 || v > 0xFFFFFFFFll) return kDefaultLgID;
  return static_cast<uint32_t>(v);
}

int TXLgIDStringList::IndexOfLgID(uint32_t id) const {
  for (int i = 0; i < static_cast<int>(Lines.size()); ++i)
    if (LgIDAt(i) == id) return i;
  return -1;
}

void TXLgIDStringList::Assign(const TXLgIDStringList& other) {
  // The callback fires before Lines are copied, so it still sees the old lines.
  SetDefaultLgID(other.FDefault);
  Lines = other.Lines;
}

// --- filer ------------------------------------------------------------------------------------------------------------

TXLgFilerGroup::TXLgFilerGroup(XCore::TXFiler* filer, TXLgHeader* header, bool headerOnly)
    : TXRStreamFilerGroup(filer, "Language", header, nullptr) {
  ItemKind = 4;
  auto* project = dynamic_cast<TXLgProject*>(header);
  // A full project reads and writes its items. A header, or headerOnly, loads the language object
  // alone.
  if (project && !headerOnly) {
    Collection = project->Items();
  } else {
    LoadOptions = loObject;  // the language object alone
  }
}

bool TXLgFilerGroup::BeforeReadObjectIndex(XCore::TXDataIndex& index) {
  if (auto* project = dynamic_cast<TXLgProject*>(Object))
    if (XCore::TXDataIndexItem* d = index.Find("Words")) {
      project->WordsStream.Clear();
      d->Requested = true;
      d->Stream = &project->WordsStream;
    }
  return true;
}

bool TXLgFilerGroup::BeforeWriteObjectIndex(XCore::TXDataIndex& index) {
  if (auto* project = dynamic_cast<TXLgProject*>(Object)) index.AddStream("Words", &project->WordsStream);
  return true;
}

bool TXLgFilerGroup::BeforeReadItemIndex(TXPersistent* item, XCore::TXDataIndex& index) {
  auto* bi = dynamic_cast<TXBI*>(item);
  if (XCore::TXDataIndexItem* d = index.Find("Data"); d && bi) {
    d->Requested = true;
    d->Stream = &bi->Data()->DataStream();
  }
  return true;
}

bool TXLgFilerGroup::BeforeWriteItemIndex(TXPersistent* item, XCore::TXDataIndex& index) {
  if (auto* bi = dynamic_cast<TXBI*>(item)) index.AddStream("Data", &bi->Data()->DataStream());
  return true;
}

XCore::TXRIdentity LanguageIdentity(uint32_t appID, uint32_t appVer) {
  XCore::TXRIdentity id;
  id.Ident[0] = 100;
  id.Ident[1] = appID;
  id.Ident[2] = appVer;
  id.Name = "Language";
  return id;
}

TXLgFiler::TXLgFiler(uint32_t appID, uint32_t appVer) { Identity = LanguageIdentity(appID, appVer); }

void TXLgFiler::AddGroupsFor(TXPersistent* object, int) {
  if (auto* h = dynamic_cast<TXLgHeader*>(object)) AddGroup<TXLgFilerGroup>(h, HeaderOnly);
}

bool LoadLanguageProject(TXLgProject& project, TStream& stream, uint32_t appID, uint32_t appVer) {
  TXLgFiler f(appID, appVer);
  f.SetupFor(&project);
  f.LoadMode = 1;
  // The words and items are emptied before loading, so nothing from an earlier load remains.
  project.WordsStream.Clear();
  project.Items()->Clear();
  return f.LoadFromStream(stream);
}

bool LoadLanguageHeader(TXLgHeader& header, TStream& stream, uint32_t appID, uint32_t appVer) {
  TXLgFiler f(appID, appVer);
  // HeaderOnly is set before SetupFor; AddGroupsFor passes it to the group, which then loads the
  // language object alone.
  f.HeaderOnly = true;
  f.SetupFor(&header);
  f.LoadMode = 1;
  return f.LoadFromStream(stream);
}

bool SaveLanguageProject(TXLgProject& project, TStream& stream, uint32_t appID, uint32_t appVer) {
  TXLgFiler f(appID, appVer);
  f.SetupFor(&project);
  return f.SaveToStream(stream);
}

// --- offering languages ------------------------------------------------------------------------------------------------

TXLanguageOffer::TXLanguageOffer() = default;

TXLanguageOffer::~TXLanguageOffer() {
  for (TXLgHeader* h : FHeaders) XFree(h);
}

bool TXLanguageOffer::AddLanguage(TStream* stream) {
  // A null or empty stream is refused before any header is made.
  if (!stream || stream->GetSize() == 0) return false;
  auto* h = XCreate<TXLgHeader>();
  h->AppID = AppID;
  h->AppVer = AppVer;
  bool ok = LoadLanguageHeader(*h, *stream, AppID, AppVer);
  // A language whose LgID is already held is refused, so each LgID appears once in FHeaders.
  if (ok)
    for (TXLgHeader* k : FHeaders)
      if (k->LgID == h->LgID) ok = false;
  if (!ok) {
    XFree(h);
    return false;
  }
  // The stream is kept, not copied: Select loads from it later, so it must stay valid while the
  // offer holds it.
  h->Stream = stream;
  FHeaders.push_back(h);
  // Also pushed onto FOffered, so the language is offered even when RebuildOffer returns early
  // during a switch.
  FOffered.push_back(h);
  RebuildOffer();
  return true;
}

bool TXLanguageOffer::AddLanguageFile(const std::string& fileName) {
  try {
    // The file is opened only to read its header and is closed when the try ends; Select reopens
    // it by FileName.
    XPlatform::TFileStream f(fileName, XPlatform::fmOpenRead | XPlatform::fmShareDenyWrite);
    auto* h = XCreate<TXLgHeader>();
    h->AppID = AppID;
    h->AppVer = AppVer;
    bool ok = LoadLanguageHeader(*h, f, AppID, AppVer);
    for (TXLgHeader* k : FHeaders)
      if (ok && k->LgID == h->LgID) ok = false;
    if (!ok) {
      XFree(h);
      return false;
    }
    h->Stream = nullptr;
    h->FileName = fileName;
    FHeaders.push_back(h);
    RebuildOffer();
    return true;
  } catch (...) {
    return false;
  }
}

void TXLanguageOffer::RebuildOffer() {
  // During a switch the offer is left as it is.
  if (LanguageSwitching()) return;
  FOffered.clear();
  // Headers are taken in the order of Preferred's lines, each at most once.
  for (int i = 0; i < static_cast<int>(Preferred.Lines.size()); ++i) {
    uint32_t id = Preferred.LgIDAt(i);
    for (TXLgHeader* h : FHeaders)
      if (h->LgID == id && std::find(FOffered.begin(), FOffered.end(), h) == FOffered.end()) FOffered.push_back(h);
  }
  // When no preferred id matches, every header is offered.
  if (FOffered.empty()) FOffered = FHeaders;
  // The default language comes first, then the rest by lowercased name; stable_sort keeps the
  // preferred order among equal names.
  std::stable_sort(FOffered.begin(), FOffered.end(), [](TXLgHeader* a, TXLgHeader* b) {
    if ((a->LgID == kDefaultLgID) != (b->LgID == kDefaultLgID)) return a->LgID == kDefaultLgID;
    return XLowerCase(a->Name) < XLowerCase(b->Name);
  });
  FillLists();
}

int TXLanguageOffer::OfferedIndexOf(uint32_t lgID) const {
  for (int i = 0; i < static_cast<int>(FOffered.size()); ++i)
    if (FOffered[i]->LgID == lgID) return i;
  return -1;
}

void TXLanguageOffer::FillLists() {
  std::vector<std::string> names;
  for (TXLgHeader* h : FOffered) names.push_back(h->Name);
  // The checked entry is the global language's position in the offer, -1 when it is not offered.
  int checked = OfferedIndexOf(XLg()->LgID());
  for (IXLanguageList* l : FLists) l->Fill(names, checked);
}

void TXLanguageOffer::AddList(IXLanguageList* list) {
  FLists.push_back(list);
  // Rebuilt so that the new list is filled at once.
  RebuildOffer();
}

void TXLanguageOffer::RemoveList(IXLanguageList* list) {
  FLists.erase(std::remove(FLists.begin(), FLists.end(), list), FLists.end());
}

bool TXLanguageOffer::Select(int position) {
  if (position < 0 || position >= static_cast<int>(FOffered.size())) return false;
  // Localizers are held back until EndLanguageSwitch, so they run once, after the table is
  // replaced.
  BeginLanguageSwitch();
  auto* project = XCreate<TXLgProject>();
  bool read = false;
  try {
    auto readFrom = [&](TXLgHeader* h) {
      project->Clear();
      project->AppID = AppID;
      project->AppVer = AppVer;
      // A header with a stream is read from it, one with a file name reopens its file, and one
      // with neither fails.
      if (h->Stream) return LoadLanguageProject(*project, *h->Stream, AppID, AppVer);
      if (h->FileName.empty()) return false;
      XPlatform::TFileStream f(h->FileName, XPlatform::fmOpenRead | XPlatform::fmShareDenyWrite);
      return LoadLanguageProject(*project, f, AppID, AppVer);
    };
    try {
      read = readFrom(FOffered[static_cast<size_t>(position)]);
    } catch (...) {
      read = false;
    }
    if (!read) {
      // If the chosen language fails, the first offered language with a stream is tried, and
      // position follows it so the lists mark what was loaded.
      for (int i = 0; i < static_cast<int>(FOffered.size()); ++i)
        if (FOffered[static_cast<size_t>(i)]->Stream) {
          read = readFrom(FOffered[static_cast<size_t>(i)]);
          position = i;
          break;
        }
    }
    if (read) {
      TXLg* lg = XLg();
      // The global table is cleared only after a successful read, so a failed Select leaves the
      // previous language in place.
      lg->Clear();
      for (int i = 0; i < project->Items()->Count(); ++i) {
        TXBI* it = project->Items()->Items(i);
        it->Data()->DataStream().SetPosition(0);
        lg->AddItem(it->Name, it->Data()->DataClass, it->Data()->DataStream());
        // Each item's stream is emptied once it has been copied into the table.
        it->Data()->DataStream().Clear();
      }
      bool autoNotify = lg->AutoNotify;
      // AutoNotify is off while the words load and is then restored; the end of the switch
      // notifies instead.
      lg->AutoNotify = false;
      lg->LoadWords(project->WordsStream, true);
      lg->AutoNotify = autoNotify;
      // CurrentLgID is taken from the loaded words' id-1 text.
      CurrentLgID = lg->LgID();
      if (OnLanguageChanged) OnLanguageChanged();
    }
  } catch (...) {
    // Errors after the read are passed over.
  }
  XFree(project);
  // The lists are marked even when nothing was read.
  for (IXLanguageList* l : FLists) l->Mark(position);
  // Ends the switch with one notification, whether or not a language loaded.
  EndLanguageSwitch(true);
  return read;
}

bool TXLanguageOffer::SelectCurrent() {
  int i = OfferedIndexOf(CurrentLgID);
  // An unknown CurrentLgID selects position 0; with nothing offered, Select answers false.
  return Select(i < 0 ? 0 : i);
}

}  // namespace XLumen
