// What a hostile server may send besides the transfer itself: a server list nested or long beyond
// any real one, a news entry's download target that names another folder, an address without TLS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/download_target.h"
#include "net/http_client.h"
#include "net/server_list_xml.h"

using namespace XNet;

namespace {

// Wraps the items in the outer XML of a server list, so the cases differ only in their items.
std::string ListOf(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects><o>" + items + "</o></objects>";
}
// One list item whose Domain property holds the given text.
std::string Item(const std::string& domain) { return "<i name=\"x\"><p name=\"Domain\">" + domain + "</p></i>"; }
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Only Domain properties inside an "i" item count, and at most sixteen are kept. A 300-character
// domain is passed over. Sixty-two extra levels of elements are accepted and sixty-three are
// refused. Cut-off text, non-XML and a list with no server all return false.
TEST(ServerListXml, KeepsTheFirstServersAndRefusesWhatNoListLooksLike) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::vector<std::string> domains;
  } cases[] = {
      {"two servers", ListOf(Item("a.example") + Item("b.example")), true, {"a.example", "b.example"}},
      {"twenty servers: the first sixteen", ListOf(Repeat(Item("s.example"), 20)), true,
       std::vector<std::string>(16, "s.example")},
      {"other properties and elements are passed over",
       ListOf("<i><p name=\"Other\">x</p><p name=\"Domain\">c.example</p></i><p name=\"Domain\">top</p>"), true,
       {"c.example"}},
      {"an over-long domain is passed over", ListOf(Item(std::string(300, 'a')) + Item("d.example")), true, {"d.example"}},
      {"nesting within the cap", ListOf(Item("e.example") + Repeat("<x>", 62) + Repeat("</x>", 62)), true, {"e.example"}},
      {"nesting beyond the cap", ListOf(Repeat("<x>", 63) + Repeat("</x>", 63) + Item("f.example")), false, {}},
      {"cut short", ListOf(Item("g.example")).substr(0, 60), false, {}},
      {"no list", "not xml at all", false, {}},
      {"an empty list", ListOf(""), false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> domains;
    EXPECT_EQ(ReadServerListXml(c.text, domains), c.ok) << c.name;
    // Domains are compared only when the read succeeds.
    if (c.ok) EXPECT_EQ(domains, c.domains) << c.name;
  }
}

// The cancel callback is asked while reading. It returns true on its second call, so reading stops
// before the item that follows the 100000 empty elements, returns false and keeps no domain.
TEST(ServerListXml, CancelStopsALongList) {
  const std::string text = ListOf(Repeat("<x/>", 100000) + Item("a.example"));
  int asked = 0;
  std::vector<std::string> domains;
  // The third parameter is left empty with {}.
  EXPECT_FALSE(ReadServerListXml(text, domains, {}, [&] { return ++asked >= 2; }));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(domains.empty());
}

// A name is accepted only as a plain file name, optionally after one leading "<tmp>", and it is
// joined to the folder with "/". Either slash, ".", "..", a leading dot, a null byte, a newline,
// an inner "<tmp>" and a bare "<tmp>" are all refused.
TEST(OfferedDownloadTarget, OnlyAPlainNameInTheDownloadFolder) {
  const std::string folder = "/home/u/Downloads";
  struct Case {
    std::string file;
    std::string target;  // empty: refused
  } cases[] = {
      {"setup.exe", folder + "/setup.exe"},
      {"<tmp>quorvin-4.1.tar.gz", folder + "/quorvin-4.1.tar.gz"},
      {"<tmp>../../.config/autostart/evil.desktop", ""},
      {"/home/u/.config/autostart/evil2.desktop", ""},
      {"sub/file.bin", ""},
      {"..", ""},
      {".", ""},
      {".bashrc", ""},
      {"<tmp>", ""},
      {"a\\b.exe", ""},
      {std::string("a\0b", 3), ""},
      {"a\nb", ""},
      {"a<tmp>b", ""},
  };
  for (const Case& c : cases) {
    std::string target;
    EXPECT_EQ(OfferedDownloadTarget(c.file, folder, target), !c.target.empty()) << c.file;
    if (!c.target.empty()) EXPECT_EQ(target, c.target) << c.file;
  }
  std::string target;
  // An empty folder refuses even a plain name.
  EXPECT_FALSE(OfferedDownloadTarget("a.bin", "", target));  // no download folder known
}

TEST(SecureAddress, HttpsOnlyButTheLoopbackAddress) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://www.quorvin.example/a.zip", true},
      {"HTTPS://www.quorvin.example/", true},
      {"http://www.quorvin.example/a.zip", false},
      {"http://127.0.0.1:8080/files/a", true},
      {"http://[::1]/x", true},
      {"http://localhost:8080/", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"www.quorvin.example", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TXHttpClient::SecureAddress(c.url), c.ok) << c.url;
}

}  // namespace
