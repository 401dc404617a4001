// The text names the build generates from the language source (";name txtX" above a text line):
// a name that names no text, or a text named twice, stops the build; loaders read the names as
// comments.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include "lang/language_table.h"

namespace {

// Result of one generator run. Exit stays -1 when the source could not be written or the process
// did not finish within 30 seconds.
struct TRun {
  int Exit = -1;
  QByteArray Header;  // empty when none was written
};

// Writes the source to texts.txt in a fresh temporary folder and runs the generator with
// --text-ids. It then reads back text_ids.h only if the run created it. The folder and both files
// go away when dir leaves scope at each return.
TRun Generate(const QByteArray& source) {
  QTemporaryDir dir;
  const QString in = dir.filePath("texts.txt"), out = dir.filePath("text_ids.h");
  QFile f(in);
  if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size()) return {};
  f.close();
  QProcess p;
  // QU_MAKE_LANGUAGE has to be a string-literal macro naming the generator program, because
  // QStringLiteral needs a literal.
  p.start(QStringLiteral(QU_MAKE_LANGUAGE), {"--text-ids", in, out});
  if (!p.waitForFinished(30000)) return {};
  TRun r{p.exitCode(), {}};
  QFile h(out);
  if (h.open(QIODevice::ReadOnly)) r.Header = h.readAll();
  return r;
}

}  // namespace

// A ";name" line names only the text line directly below it, so 81000002 gets no constant and does
// not appear in the header. The CRLF line end and the trailing " \" of "Bye" must not reach the
// generated comment.
TEST(TextNames, EachNamesTheTextBelowIt) {
  const TRun r = Generate("@Name=Test\n;name txtHello\n81000001=Hello\n81000002=Unnamed\n\n"
                          "; a comment\n;name txtBye\r\n8200ABCD=Bye \\\n");
  ASSERT_EQ(r.Exit, 0);
  EXPECT_TRUE(r.Header.contains("inline constexpr uint32_t txtHello = 0x81000001;  // Hello\n")) << r.Header.data();
  EXPECT_TRUE(r.Header.contains("inline constexpr uint32_t txtBye = 0x8200ABCD;  // Bye\n")) << "no line continuation";
  EXPECT_FALSE(r.Header.contains("81000002"));
}

// Each case must end with exit code 1 and leave no header behind, which the empty Header checks.
TEST(TextNames, NamesWithoutATextOfTheirOwnStopTheBuild) {
  const struct {
    const char* what;
    const char* source;
  } cases[] = {
      {"at the end", "81000001=Hello\n;name txtHello\n"},
      {"above an empty line", ";name txtHello\n\n81000001=Hello\n"},
      {"above a comment", ";name txtHello\n; Hello\n81000001=Hello\n"},
      {"above a property", ";name txtHello\n@Name=Test\n81000001=Hello\n"},
      {"two names for one text", ";name txtHello\n;name txtHi\n81000001=Hello\n"},
      {"one name twice", ";name txtHello\n81000001=Hello\n;name txtHello\n81000002=Hi\n"},
      {"one identifier named twice", ";name txtHello\n81000001=Hello\n;name txtHi\n81000001=Hi\n"},
      {"not an identifier", ";name txtHello\nHello=Hello\n"},
      {"a name without txt", ";name Hello\n81000001=Hello\n"},
      {"a name that is no C++ name", ";name txtHello-there\n81000001=Hello\n"},
  };
  for (const auto& c : cases) {
    const TRun r = Generate(c.source);
    EXPECT_EQ(r.Exit, 1) << c.what;
    EXPECT_TRUE(r.Header.isEmpty()) << c.what;
  }
}

// The loader treats the ";name" line as a comment, so exactly one word is loaded and GetText finds
// it under its identifier. The object comes from XCreate and is released with XFree.
TEST(TextNames, LoadersReadNamesAsComments) {
  auto* lg = XCore::XCreate<XLumen::TXLg>();
  lg->LoadWordsText(";name txtHello\r\n81000001=" + XLumen::PackText("Hello") + "\r\n");
  EXPECT_EQ(lg->Words.size(), 1u);
  EXPECT_EQ(lg->GetText(0x81000001), "Hello");
  XCore::XFree(lg);
}
