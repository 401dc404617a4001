// Text functions and the macro expander.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lang/registry_settings.h"
#include "lang/text_macros.h"

using namespace XCore;

// ExpandMacros applies the registered functions in the order they were registered, as "xAB" shows.
// Unregistering one removes only that function and keeps the others in order.
TEST(IniMacros, TextFunctionsRunInOrderAndUnregister) {
  TXTextFunction* a = RegisterTextFunction([](const std::string& s) { return s + "A"; });
  TXTextFunction* b = RegisterTextFunction([](const std::string& s) { return s + "B"; });
  EXPECT_EQ(ExpandMacros("x"), "xAB");
  UnregisterTextFunction(a);
  EXPECT_EQ(ExpandMacros("x"), "xB");
  UnregisterTextFunction(b);
  EXPECT_EQ(ExpandMacros("x"), "x");
}

// A registered function gets the whole text and may replace markers of its own. This one swaps
// every "<exe>" for a folder, matching case exactly.
TEST(IniMacros, FolderExpanderStyleFunction) {
  TXTextFunction* f = RegisterTextFunction([](const std::string& s) {
    std::string r = s;
    // Each pass searches from the start and replaces five characters. The replacement holds no
    // "<exe>", so the loop ends once none is left.
    for (size_t p; (p = r.find("<exe>")) != std::string::npos;) r.replace(p, 5, "/opt/qu/");
    return r;
  });
  EXPECT_EQ(ExpandMacros("<exe>help.rtf"), "/opt/qu/help.rtf");
  EXPECT_EQ(ExpandMacros("<EXE>help.rtf"), "<EXE>help.rtf");  // capitals are no marker
  UnregisterTextFunction(f);
}

// ExpandMacrosAt takes the time as a parameter, so the <now> cases produce fixed text. Each case
// pairs the input and time with the exact output expected.
TEST(IniMacros, Markers) {
  const double noon = 45413.5, quarterPast = 45413.0 + 15.0 / 1440;
  struct Case {
    const char* in;
    double now;
    const char* out;
  } cases[] = {
      {"v=<now>", noon, "v=45413.5000"},
      {"v=<now>&w=<NOW>", quarterPast, "v=45413.104&w=45413.104"},
      {"Some Text<up>", 0, "SOME TEXT"},
      {"<low>MiXeD <LOW>", 0, "mixed "},
      {"<UP>only capitals", 0, "<UP>only capitals"},
      {"no markers < here", 0, "no markers < here"},
      {"  path <short>/home/me/My Pictures  ", 0, "path /home/me/My Pictures"},
      {"Software\\Cards\\<reg>  Removable Disk (E:) ", 0, "Software\\Cards\\Removable Disk _E:_"},
      {"a<reg>x/y\r\nb<reg>ok!", 0, "ax_y\r\nbok!"},
      {"\xC3\x89t\xC3\xA9 \xCE\xA3<low>", 0, "\xC3\xA9t\xC3\xA9 \xCF\x83"},  // letters beyond ASCII
      {"stra\xC3\x9F" "e \xC3\xA9<up>", 0, "STRASSE \xC3\x89"},
      {"<reg>Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", 0, "Caf_ _ _"},  // one mark a character
  };
  // Streaming c.in after the check names the failing case.
  for (const auto& c : cases) EXPECT_EQ(ExpandMacrosAt(c.in, c.now), c.out) << c.in;
}

// ExpandMacros reads the current time itself, so only the part before the decimal point is
// compared with XNowDateTime, which is read right after.
TEST(IniMacros, NowUsesTodaysDate) {
  const std::string s = ExpandMacros("<now>");
  const double now = XNowDateTime();
  EXPECT_EQ(s.substr(0, s.find('.')), std::to_string(static_cast<long long>(now)));
  EXPECT_GT(now, 45000);  // after 2023
}

// SplitOpenCommand separates the program from its parameters. The cases show that a quoted program
// path loses its quotes and that placeholders such as %1, %2, %f and a quoted "%u" are dropped
// from the parameters.
TEST(IniMacros, SplittingOpenCommands) {
  struct Case {
    const char* command;
    const char* program;
    const char* params;
  } cases[] = {
      {"C:\\WINDOWS\\system32\\mspaint.exe \"%1\"", "C:\\WINDOWS\\system32\\mspaint.exe", ""},
      {"\"C:\\Tools\\run.bat\" -x %1 %2 -y", "C:\\Tools\\run.bat", "-x   -y"},
      {"c:\\a.exe\\b.com /s", "c:\\a.exe\\b.com", "/s"},
      {"xdg-open %f", "xdg-open", ""},
      {"\"/opt/My App/view\" --new \"%u\"", "/opt/My App/view", "--new"},
  };
  for (const auto& c : cases) {
    std::string prog, params;
    SplitOpenCommand(c.command, prog, params);
    EXPECT_EQ(prog, c.program) << c.command;
    EXPECT_EQ(params, c.params) << c.command;
  }
  ::setenv("QU_TEST_ROOT", "/srv/tools", 1);
  std::string prog, params;
  SplitOpenCommand("%QU_TEST_ROOT%\\view.exe %1", prog, params);
  EXPECT_EQ(prog, "/srv/tools\\view.exe");
}
