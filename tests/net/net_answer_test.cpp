/*
 * Tests the pure parts of the network layer, none of which opens a connection: reading a script
 * answer, packed answer text, check dates, octal-packed names, the lines of the main request, and
 * proxy credentials stored through the settings registry. ParseCgiAnswer turns answer text,
 * optionally capped by a byte bound, into a TXCgiAnswer whose Error decides whether HasPayload and
 * Payload mean anything. PackAnswerText and UnpackAnswerText are checked as a pair that must
 * round-trip. XNetIdentity is global, so tests that write request lines set it first. The registry
 * test points XDG_CONFIG_HOME at a temporary folder before saving and unsets it afterwards.
 */
#include "net/net_answer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/error_records.h"
#include "lang/registry_settings.h"
#include "net/net_settings.h"
#include "net/packed_names.h"
#include "net/proxy_settings.h"
#include "net/request_params.h"
#include "platform/clock.h"

using namespace XNet;

namespace {

// Builds a well-formed answer: a status block holding the code and, only when format is non-empty,
// a format element, then the data block, every element on its own CRLF-separated lines. For
// example, Answer("2", "", "") gives
// "<cgi_status>\r\n<code>\r\n2\r\n</code>\r\n</cgi_status>\r\n<cgi_data>\r\n\r\n</cgi_data>".
std::string Answer(const std::string& code, const std::string& format, const std::string& data) {
  std::string status = "<code>\r\n" + code + "\r\n</code>";
  if (!format.empty()) status += "\r\n<format>\r\n" + format + "\r\n</format>";
  return "<cgi_status>\r\n" + status + "\r\n</cgi_status>\r\n<cgi_data>\r\n" + data + "\r\n</cgi_data>";
}

// Expected payloads lack the CRLF that Answer puts around the data, so the parser must strip it.
// Format 9 is read without error but yields no payload. Codes 2 and 3 map to their own errors, and
// any other code, including one that is negative, not a number or too large to fit, is a read
// failure.
TEST(ScriptAnswer, CodesAndFormats) {
  struct Case {
    std::string text;
    uint32_t error;
    bool hasPayload;
    std::string payload;
  } cases[] = {
      {Answer("1", "0", "<toc>x</toc>"), XCore::errNone, true, "<toc>x</toc>"},
      {Answer("1", "2", "abc"), XCore::errNone, true, "abc"},
      {Answer("1", "3", "abc"), XCore::errNone, true, "abc"},
      {Answer("1", "", "abc"), XCore::errNone, true, "abc"},  // no format: 0
      {Answer("1", "1", PackAnswerText("Zdravo, <svijete> 2026!")), XCore::errNone, true, "Zdravo, <svijete> 2026!"},
      {Answer("1", "9", "abc"), XCore::errNone, false, ""},
      {Answer("1", "zero", "abc"), XCore::errNone, true, "abc"},  // a format that is no number counts 0
      {Answer("2", "", ""), errNetNothingNew, false, ""},
      {Answer("3", "", ""), errNetRefused, false, ""},
      {Answer("7", "0", "abc"), XCore::errReadFailed, false, ""},
      {Answer("one", "0", "abc"), XCore::errReadFailed, false, ""},  // counts as 0
      {Answer("-1", "0", "abc"), XCore::errReadFailed, false, ""},
      {Answer("99999999999999999999999", "0", "abc"), XCore::errReadFailed, false, ""},
      {"<cgi_data>abc</cgi_data>", XCore::errReadFailed, false, ""},
      {"<cgi_status><code>1</code>", XCore::errReadFailed, false, ""},
      {"", XCore::errReadFailed, false, ""},
      {Answer("1", "1", "abc\x01"), XCore::errReadFailed, false, ""},  // not packed
      {Answer("1", "1", "K7"), XCore::errReadFailed, false, ""},       // a cut group
      // The payload runs to the last closing tag, so it may hold that tag itself.
      {Answer("1", "0", "a</cgi_data>b"), XCore::errNone, true, "a</cgi_data>b"},
      // "<cgi_datax>" is another element.
      {"<cgi_status><code>1</code></cgi_status><cgi_datax>no</cgi_datax><cgi_data>yes</cgi_data>", XCore::errNone,
       true, "yes"},
      {"<cgi_status><code>1</code></cgi_status>", XCore::errNone, false, ""},
      {"<cgi_status><code>1</code></cgi_status><cgi_data>cut sh", XCore::errReadFailed, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TXCgiAnswer a = ParseCgiAnswer(c.text);
    EXPECT_EQ(a.Error, c.error);
    // Payload fields of a failed answer are not checked, so only Error is compared for those
    // cases.
    if (c.error != XCore::errNone) continue;
    EXPECT_EQ(a.HasPayload, c.hasPayload);
    EXPECT_EQ(a.Payload, c.payload);
  }
}

// The second argument is an inclusive size bound: an answer exactly that long is read, and one
// byte more than the bound fails before parsing.
TEST(ScriptAnswer, AnswerAboveTheBoundIsNotRead) {
  const std::string ok = Answer("1", "0", std::string(1000, 'x'));
  EXPECT_EQ(ParseCgiAnswer(ok, ok.size()).Error, XCore::errNone);
  EXPECT_EQ(ParseCgiAnswer(ok, ok.size() - 1).Error, XCore::errReadFailed);
}

// The packed form must not contain markup or line-break characters, because it is carried inside
// the cgi_data element. The cases include empty text, digits, markup, accented and CJK letters,
// and a character outside the 16-bit range.
TEST(ScriptAnswer, PackedTextRoundTripsEveryKindOfCharacter) {
  const std::string texts[] = {"", "plain words only", "K7QW2E9R4T1Y6U0I3O8P5ASDF digits", "<b>&amp;\"'\r\n\t",
                               "Čćžšđ ÄÖÜ ß 日本語", "emoji \xF0\x9F\x98\x80 outside the 16-bit range"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::string packed = PackAnswerText(t);
    for (char c : packed) EXPECT_TRUE(c != '<' && c != '>' && c != '&' && c != '\r' && c != '\n');
    std::string back;
    ASSERT_TRUE(UnpackAnswerText(packed, back));
    EXPECT_EQ(back, t);
  }
  std::string out;
  // A group that does not stand for a valid 16-bit code makes the whole unpack fail.
  EXPECT_FALSE(UnpackAnswerText("FFFF", out));  // 390624 is no 16-bit code
  // Bytes outside the packed alphabet are refused as well, even when they are valid UTF-8.
  EXPECT_FALSE(UnpackAnswerText("abc\xC3\xA9", out));
}

// CheckDateText writes a time as "YYYY.MM.DD hh:mm". HasDateNotBefore is true when at least one
// line in exactly that form, with surrounding spaces allowed, is equal to or later than the stored
// time. Lines in any other form are skipped.
TEST(ScriptAnswer, CheckDates) {
  const double last = XPlatform::EncodeDateTime(2026, 12, 1, 10, 30);
  EXPECT_EQ(CheckDateText(last), "2026.12.01 10:30");
  struct Case {
    std::string lines;
    bool newer;
  } cases[] = {
      {"2026.12.01 10:30", true},                     // equal counts
      {"2026.11.30 23:59\r\n2026.12.01 10:31", true},  // any later line
      {"2026.12.01 10:29\r\n2025.12.31 23:59", false},
      {"", false},
      {"  2026.12.02 00:00  ", true},
      {"2026.12.1 10:30\r\nnext year\r\n9999-99-99 99:99", false},  // other forms are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(HasDateNotBefore(c.lines, last), c.newer);
  }
  // A stored date that is no date counts as day 0, so any date is newer.
  EXPECT_TRUE(HasDateNotBefore("2001.01.01 00:00", std::numeric_limits<double>::quiet_NaN()));
}

// PackOctal must round-trip arbitrary bytes, including a space and 0xFF. UnpackOctal stops at the
// first bad group and keeps what it decoded before it: a short group, a non-octal digit, or a
// value over 255 ("777").
TEST(PackedNames, RoundTripAndBuiltInValues) {
  EXPECT_EQ(UnpackOctal(PackOctal("https://x.example/a b\xFF")), "https://x.example/a b\xFF");
  EXPECT_EQ(UnpackOctal("16116"), "q");      // a cut group ends the text
  EXPECT_EQ(UnpackOctal("161189161"), "q");  // so does a digit that is not octal
  EXPECT_EQ(UnpackOctal("777"), "");         // over 255
  ASSERT_FALSE(BuiltInServers().empty());
  // Every built-in server is a bare host name: it contains a dot and no path.
  for (const std::string& s : BuiltInServers()) {
    EXPECT_NE(s.find('.'), std::string::npos) << s;
    EXPECT_EQ(s.find('/'), std::string::npos) << s;
  }
  EXPECT_EQ(TocScriptPath().front(), '/');
  EXPECT_NE(TocScriptPath(), ServerListScriptPath());
}

// ScreenRatioDigit maps an aspect ratio to one digit: 16:9 gives 7, 4:3 gives 3, 5:4 gives 2 and
// 9:16 gives 5. A square or a zero size gives 0.
TEST(RequestParams, ScreenValues) {
  struct Case {
    int w, h;
    const char* size;
    const char* ratio;
  } cases[] = {{1920, 1080, "1920x1080", "7"}, {1024, 768, "1024x768", "3"}, {1280, 1024, "1280x1024", "2"},
               {1080, 1920, "1080x1920", "5"}, {800, 800, "800x800", "0"},     {0, 0, "0x0", "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenSizeText({c.w, c.h}), c.size);
    EXPECT_EQ(ScreenRatioDigit({c.w, c.h}), c.ratio) << c.size;
  }
}

// App, release and version lines come from the global XNetIdentity, so it is set before Write. Ids
// and scr/scrr come from the writer's own fields. The language and locale lines are checked only
// by their prefix, since their values depend on the machine. No idw line is written here.
TEST(RequestParams, MainRequestLines) {
  XNetIdentity().AppCode = "qu";
  XNetIdentity().ReleaseCode = "r4";
  XNetIdentity().Version = "4.0.0.1";
  TXPostParamsWriter w;
  w.Ids = "r4";
  w.Screen = {1920, 1080};
  std::vector<std::string> lines;
  w.Write(lines);
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  for (const char* l : {"app=qu", "release=r4", "ids=r4", "scr=1920x1080", "scrr=7", "version=4.0.0.1"})
    EXPECT_TRUE(has(l)) << l;
  for (const char* name : {"lg=", "lgiso=", "loc=", "locp=", "lociso="})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; }))
        << name;
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("idw=", 0) == 0; }));
}

// SetCredentials keeps only "user|" in ProxyData, scrambled, and Credentials still returns the
// password, so the password lives outside ProxyData. Neither the user nor the password text
// appears in ProxyData.
TEST(ProxySettings, CredentialsRoundTripWithoutClearText) {
  TXProxySettings s;
  s.ProxyEnabled = true;
  s.ProxyServer = "proxy.lan";
  s.ProxyPort = 3128;
  s.SetCredentials("marta", "tajna|lozinka šđ");
  EXPECT_EQ(s.ProxyData.find("tajna"), std::string::npos);
  EXPECT_EQ(s.ProxyData.find("marta"), std::string::npos);
  // The settings keep the user only, not even the password scrambled.
  std::string stored;
  ASSERT_TRUE(UnscrambleText(s.ProxyData, stored));
  EXPECT_EQ(stored, "marta|");
  std::string user, password;
  ASSERT_TRUE(s.Credentials(user, password));
  EXPECT_EQ(user, "marta");
  // The password contains "|" itself, and it comes back whole.
  EXPECT_EQ(password, "tajna|lozinka šđ");  // only the first "|" separates
  // Two scramblings of one password differ (salted), and both read back.
  TXProxySettings t;
  t.SetCredentials("marta", "tajna|lozinka šđ");
  EXPECT_NE(t.ProxyData, s.ProxyData);
  // ForJob copies the password only while the proxy is enabled. Once disabled, it gives a proxy
  // that is neither enabled nor carries a password.
  TXHttpProxy p = s.ForJob();
  EXPECT_TRUE(p.Enabled);
  EXPECT_EQ(p.Password, "tajna|lozinka šđ");
  s.ProxyEnabled = false;
  EXPECT_FALSE(s.ForJob().Enabled);
  EXPECT_TRUE(s.ForJob().Password.empty());
}

// ProxyData holding the whole "user|password" scrambled is still split into user and password on
// reading.
TEST(ProxySettings, OlderSettingsWithTheScrambledPasswordAreStillRead) {
  TXProxySettings s;
  s.ProxyServer = "proxy.lan";
  s.ProxyData = ScrambleText("bob|older-secret");
  std::string user, password;
  ASSERT_TRUE(s.Credentials(user, password));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "older-secret");
}

// Each value is either empty, plain text, or a form the scrambler never produces. The outputs are
// preset so that the test proves Credentials clears them when it fails.
TEST(ProxySettings, StoredFormThatIsNotOursGivesNoCredentials) {
  for (const char* bad : {"", "marta|secret", "x1:", "x1:!!!!", "x1:AAA", "x2:AAAAAAAA"}) {
    TXProxySettings s;
    s.ProxyData = bad;
    std::string user = "u", password = "p";
    EXPECT_FALSE(s.Credentials(user, password)) << bad;
    EXPECT_TRUE(user.empty() && password.empty());
  }
}

// Saving under XDG_CONFIG_HOME set to a temporary folder keeps the registry store inside it, so
// the file scan below sees only what this test wrote. The proxy settings go under the "Proxy\"
// subkey of the net key.
TEST(NetStoredSettings, ProxyAndServerSettingsRoundTripThroughTheRegistryWithoutTheClearPassword) {
  QTemporaryDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
  const std::string key = "Software\\Belvanta\\Quorvin\\Undelete\\Net\\";
  TXProxySettings out;
  out.ProxyEnabled = true;
  out.ProxyServer = "proxy.lan";
  out.ProxyPort = 3128;
  out.SetCredentials("marta", "Tajna-Lozinka-77");
  TXNetSettings net;
  net.ServerList = "http://127.0.0.1:8080, mirror.example";
  net.LastUpdate = XPlatform::EncodeDateTime(2026, 12, 1, 10, 30);
  ASSERT_TRUE(XCore::SaveObjectToRegistry(&out, key + "Proxy\\"));
  ASSERT_TRUE(XCore::SaveObjectToRegistry(&net, key));

  TXProxySettings in;
  TXNetSettings netIn;
  ASSERT_TRUE(XCore::LoadObjectFromRegistry(&in, key + "Proxy\\"));
  ASSERT_TRUE(XCore::LoadObjectFromRegistry(&netIn, key));
  EXPECT_TRUE(in.ProxyEnabled);
  EXPECT_EQ(in.ProxyServer, "proxy.lan");
  EXPECT_EQ(in.ProxyPort, 3128);
  std::string user, stored;
  ASSERT_TRUE(UnscrambleText(in.ProxyData, stored));
  EXPECT_EQ(stored, "marta|");  // the password is in the secret store, if any
  // Servers splits the list on commas and trims the spaces.
  EXPECT_EQ(netIn.Servers(), (std::vector<std::string>{"http://127.0.0.1:8080", "mirror.example"}));
  EXPECT_EQ(CheckDateText(netIn.LastUpdate), "2026.12.01 10:30");
  // Nothing under the configuration folder holds the password as typed (and the file that holds
  // the settings was looked at).
  int holding = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir.path().toStdString())) {
    if (!f.is_regular_file()) continue;
    std::ifstream s(f.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(s)), {});
    EXPECT_EQ(bytes.find("Tajna-Lozinka-77"), std::string::npos) << f.path();
    holding += bytes.find("proxy.lan") != std::string::npos;
  }
  // Exactly one file holds the server name, which shows that the scan did reach the stored
  // settings.
  EXPECT_EQ(holding, 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // With an empty ServerList, Servers falls back to the built-in list.
  EXPECT_EQ(TXNetSettings().Servers(), BuiltInServers());
}

}  // namespace
