#include <gtest/gtest.h>

#include "lang/text_formatting.h"

using XLumen::XFormatText;

TEST(FormatText, FillsEachMarkerOnceAndNeverSearchesWhatItPutIn) {
  const struct {
    const char* Text;
    std::initializer_list<QString> Arguments;
    const char* Expected;
  } cases[] = {
      {"Recovered %s of %s files into %s", {"3", "4", "/home/me"}, "Recovered 3 of 4 files into /home/me"},
      // A file name with markers of its own is shown as it is, and the next marker takes the next argument.
      {"%s: %s", {"%s%s.jpg", "read"}, "%s%s.jpg: read"},
      {"The file %s could not be written.", {"100%%.jpg"}, "The file 100%%.jpg could not be written."},
      // Too few arguments: the marker stays rather than taking a stale or empty value.
      {"%s of %s", {"1"}, "1 of %s"},
      {"%s left", {}, "%s left"},
      // Too many: the rest are dropped.
      {"%s KB/s", {"12", "extra"}, "12 KB/s"},
      // "%%" is a percent sign, also before an "s"; a lone "%" and other letters stay.
      {"100%% done, %s", {"ok"}, "100% done, ok"},
      {"%%s is the marker", {"no"}, "%s is the marker"},
      {"50% of %d, %", {"no"}, "50% of %d, %"},
      {"", {"a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(XFormatText(c.Text, c.Arguments), QString(c.Expected));
  }
}
