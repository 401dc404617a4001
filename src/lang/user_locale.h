// The user's locale as the network layer reports it. On Linux the user's locale
// comes from the environment (LC_ALL, LC_MESSAGES, LANG through QLocale) and is mapped to the
// operating system's locale identifiers.
#pragma once

#include <cstdint>
#include <string>

namespace XCore {

class TXAPLocale {
public:
  TXAPLocale();  // from the user's locale
  explicit TXAPLocale(const std::string& localeName);  // "hr_HR", "en_US.UTF-8", "de"

  uint16_t LocaleID() const { return FLocaleID; }        // 0x0409 for en_US
  uint16_t PrimaryLanguage() const { return FLocaleID & 0xFF; }
  // Four lower-case hexadecimal digits.
  static std::string Hex4(uint32_t v);
  std::string LocaleIDHex() const { return Hex4(FLocaleID); }
  std::string PrimaryHex() const { return Hex4(PrimaryLanguage()); }
  // ISO 639 language, ISO 3166 country, and both joined by "-".
  std::string ISOLanguage() const { return FLanguage; }
  std::string ISOCountry() const { return FCountry; }
  std::string ISOName() const { return FCountry.empty() ? FLanguage : FLanguage + "-" + FCountry; }
  // The same for any locale identifier (empty strings when it is unknown).
  static std::string ISOLanguageOf(uint16_t localeID);
  static std::string ISOCountryOf(uint16_t localeID);
  static std::string ISONameOf(uint16_t localeID);
  // The locale identifier of a language (and country); 0 when unknown.
  static uint16_t LocaleIDOf(const std::string& language, const std::string& country);

private:
  void SetFrom(const std::string& language, const std::string& country);
  uint16_t FLocaleID = 0x0409;
  std::string FLanguage = "en", FCountry = "US";
};

// The process-wide locale, created on first use.
TXAPLocale& XAPLocale();

}  // namespace XCore
