/*
 * Maps language and country codes to locale identifiers and back through one fixed table, and
 * builds a locale object from the system locale or from a locale name. Every construction goes
 * through SetFrom, which first resolves the identifier and then reads the codes back from the
 * table, so the stored codes always name a table entry. Languages not in the table fall back to
 * en-US.
 */
#include "lang/user_locale.h"

#include <QLocale>

#include <cctype>
#include <cstdio>
#include "core/reflection.h"

namespace XCore {

namespace {

struct LocaleEntry {
  uint16_t ID;
  const char* Language;
  const char* Country;
};

// The first entry of a language is its default country.
const LocaleEntry kLocales[] = {
    {0x0409, "en", "US"}, {0x0809, "en", "GB"}, {0x0c09, "en", "AU"}, {0x1009, "en", "CA"}, {0x1809, "en", "IE"},
    {0x041A, "hr", "HR"}, {0x0407, "de", "DE"}, {0x0C07, "de", "AT"}, {0x0807, "de", "CH"}, {0x040C, "fr", "FR"},
    {0x080C, "fr", "BE"}, {0x0C0C, "fr", "CA"}, {0x0C0A, "es", "ES"}, {0x080A, "es", "MX"}, {0x0410, "it", "IT"},
    {0x0413, "nl", "NL"}, {0x0813, "nl", "BE"}, {0x0816, "pt", "PT"}, {0x0416, "pt", "BR"}, {0x041D, "sv", "SE"},
    {0x0406, "da", "DK"}, {0x040B, "fi", "FI"}, {0x0414, "nb", "NO"}, {0x0415, "pl", "PL"}, {0x0405, "cs", "CZ"},
    {0x041B, "sk", "SK"}, {0x0424, "sl", "SI"}, {0x040E, "hu", "HU"}, {0x0418, "ro", "RO"}, {0x0419, "ru", "RU"},
    {0x0422, "uk", "UA"}, {0x0402, "bg", "BG"}, {0x0408, "el", "GR"}, {0x041F, "tr", "TR"}, {0x0411, "ja", "JP"},
    {0x0804, "zh", "CN"}, {0x0404, "zh", "TW"}, {0x0412, "ko", "KR"}, {0x081A, "sr", "RS"}, {0x0425, "et", "EE"},
    {0x0426, "lv", "LV"}, {0x0427, "lt", "LT"}, {0x040D, "he", "IL"}, {0x0401, "ar", "SA"}, {0x041E, "th", "TH"},
    {0x042A, "vi", "VN"}, {0x0421, "id", "ID"}, {0x0439, "hi", "IN"}, {0x040F, "is", "IS"}, {0x0403, "ca", "ES"},
};


// Linear search; the first entry with that identifier wins.
const LocaleEntry* Find(uint16_t id) {
  for (const auto& e : kLocales)
    if (e.ID == id) return &e;
  return nullptr;
}

}  // namespace

std::string TXAPLocale::Hex4(uint32_t v) {
  char buf[16];
  // Only the low 16 bits are printed, so Hex4(0x10409) gives "0409".
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return buf;
}

uint16_t TXAPLocale::LocaleIDOf(const std::string& language, const std::string& country) {
  // The language is lowered and the country raised to match the table's spelling. LocaleIDOf("EN",
  // "zz") finds no "ZZ" among the "en" rows and returns the first of them, 0x0409.
  std::string l = XLowerCase(language), c = XUpperCase(country);
  const LocaleEntry* first = nullptr;
  for (const auto& e : kLocales) {
    if (l != e.Language) continue;
    if (!first) first = &e;
    if (c == e.Country) return e.ID;
  }
  return first ? first->ID : 0;
}

std::string TXAPLocale::ISOLanguageOf(uint16_t id) {
  const LocaleEntry* e = Find(id);
  return e ? e->Language : "";
}

std::string TXAPLocale::ISOCountryOf(uint16_t id) {
  const LocaleEntry* e = Find(id);
  return e ? e->Country : "";
}

std::string TXAPLocale::ISONameOf(uint16_t id) {
  const LocaleEntry* e = Find(id);
  return e ? std::string(e->Language) + "-" + e->Country : "";
}

void TXAPLocale::SetFrom(const std::string& language, const std::string& country) {
  uint16_t id = LocaleIDOf(language, country);
  if (id == 0) {  // a language we have no identifier for counts as English
    FLocaleID = 0x0409;
    FLanguage = "en";
    FCountry = "US";
    return;
  }
  FLocaleID = id;
  FLanguage = ISOLanguageOf(id);
  FCountry = ISOCountryOf(id);
}

TXAPLocale::TXAPLocale() {
  QLocale sys = QLocale::system();
  QString name = sys.name();  // "hr_HR"; "C" for the plain locale
  std::string n = name.toStdString();
  size_t us = n.find('_');
  // The plain "C" locale has no "_", so language "c" with an empty country finds no row and falls
  // back to en-US.
  SetFrom(n.substr(0, us), us == std::string::npos ? std::string() : n.substr(us + 1));
}

TXAPLocale::TXAPLocale(const std::string& localeName) {
  // Encoding and modifier suffixes are dropped first, so "en_US.UTF-8" becomes "en_US"; "de" alone
  // gives the first German row, 0x0407 with DE.
  std::string n = localeName.substr(0, localeName.find_first_of(".@"));
  size_t us = n.find_first_of("_-");
  SetFrom(n.substr(0, us), us == std::string::npos ? std::string() : n.substr(us + 1));
}

TXAPLocale& XAPLocale() {
  // Allocated once and never deleted; the local static makes construction on first use
  // thread-safe.
  static TXAPLocale* locale = new TXAPLocale();
  return *locale;
}

}  // namespace XCore
