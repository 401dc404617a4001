/*
 * Turns the compiled-in language blobs into stored streams and keeps the registered languages.
 * Register parses a stream into a word table and adds it when its number is non-negative and new;
 * the first one added becomes current. Select changes the current number, and Text and Format look
 * up through CurrentTable, so both give empty text while nothing is registered.
 */
#include "apps/uninstaller/uninstall_languages.h"

#include "formats/compression.h"
#include "lang_data.h"

namespace XInstall {

X_PUBLISHED(TXUninstallData) {}

namespace {

TXStoredStream* StoredLanguage(XCore::TXComponent* owner, const char* name, XLumen::TXLangBlob blob) {
  auto* s = XCore::XCreate<TXStoredStream>(owner);
  s->SetName(name);
  // The blob's bytes are copied as they are, and Size records the blob's length.
  s->Data()->SetData(std::string(reinterpret_cast<const char*>(blob.Data), blob.Size));
  s->Data()->DataClass = ".xlg";
  s->Data()->Version = "0.0.0.0";
  s->Data()->Compressed = true;
  s->Data()->Size = static_cast<int64_t>(blob.Size);
  return s;
}

}  // namespace

TXUninstallData::TXUninstallData(XCore::TXComponent* owner) : TXComponent(owner) {
  SetName("Data");
  lgEnStream = StoredLanguage(this, "lgEnStream", XLumen::UninstallerEnglish());
  lgHrStream = StoredLanguage(this, "lgHrStream", XLumen::UninstallerCroatian());
}

bool TXLgWizard::Register(TXStoredStream* stream) {
  if (!stream) return false;
  XLumen::TXLgProject* project = XCore::XCreate<XLumen::TXLgProject>();
  XCore::TXStringStream s(stream->Data()->DataBytes());
  // The load is given this wizard's AppID and AppVer; a false answer leaves the language
  // unregistered.
  bool ok = XLumen::LoadLanguageProject(*project, s, AppID, AppVer);
  Language lang;
  if (ok) {
    lang.Table = std::make_unique<XLumen::Keyed::TXLg>();
    const auto& w = project->WordsStream.Bytes();
    lang.Table->LoadWords(std::string(w.begin(), w.end()));
    lang.LgID = lang.Table->LangID();
    lang.Name = lang.Table->LangName();
    ok = lang.LgID >= 0 && !IsRegistered(lang.LgID);
  }
  // The parsed project is freed on success and failure alike; only the word table moved into lang
  // is kept.
  XCore::XFree(project);
  if (!ok) return false;
  FLanguages.push_back(std::move(lang));
  // Only the first successful registration sets the current language; later ones leave the choice
  // alone.
  if (FCurrent < 0) FCurrent = FLanguages.front().LgID;
  return true;
}

bool TXLgWizard::IsRegistered(int64_t lgID) const {
  for (const Language& l : FLanguages)
    if (l.LgID == lgID) return true;
  return false;
}

int64_t TXLgWizard::Select(int64_t lgID) {
  if (FLanguages.empty()) return -1;
  const int64_t before = FCurrent;
  // An unregistered number falls back to the first language, e.g. Select(7) with 9 and 1050
  // registered answers 9.
  FCurrent = IsRegistered(lgID) ? lgID : FLanguages.front().LgID;
  if (FCurrent != before) XLumen::Keyed::NotifyListeners();
  return FCurrent;
}

const XLumen::Keyed::TXLg* TXLgWizard::CurrentTable() const {
  for (const Language& l : FLanguages)
    if (l.LgID == FCurrent) return l.Table.get();
  return nullptr;
}

std::string TXLgWizard::Text(char kind, const std::string& key) const {
  const XLumen::Keyed::TXLg* t = CurrentTable();
  return t ? t->Text(kind, key) : std::string();
}

std::string TXLgWizard::Format(char kind, const std::string& key, const std::vector<std::string>& args) const {
  const std::string f = Text(kind, key);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    // Each "%s" takes the next argument; a "%s" beyond the arguments adds nothing and surplus
    // arguments are dropped, so "%s: %s" with {"a"} gives "a: ".
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      out += f[i];
    }
  }
  return out;
}

}  // namespace XInstall
