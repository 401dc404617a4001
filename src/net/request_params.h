// The request parameters the maker's scripts receive: lines "name=value" appended to a list.
#pragma once

#include <string>
#include <vector>

namespace XNet {

// What the product module sets about the running program.
struct TXNetIdentity {
  std::string AppCode;
  std::string ReleaseCode;
  std::string Version;  // "4.0.0.1"; empty: the program's own
};
TXNetIdentity& XNetIdentity();

// The screen as the requests report it; 0 × 0 when there is no screen.
struct TXScreenSize {
  int Width = 0, Height = 0;
};
TXScreenSize PrimaryScreenSize();  // from QScreen when a GUI application runs
std::string ScreenSizeText(TXScreenSize s);   // "1920x1080"
std::string ScreenRatioDigit(TXScreenSize s);  // first decimal digit of width / height: "7" for 1920x1080

class TXCustomHTTPParamsWriter {
public:
  virtual ~TXCustomHTTPParamsWriter() = default;
  virtual void Write(std::vector<std::string>& lines) const = 0;
  static void Add(std::vector<std::string>& lines, const std::string& name, const std::string& value);
  // "lg", "lgiso", "loc", "locp", "lociso".
  static void AddLanguage(std::vector<std::string>& lines);
};

// The server-list request: "app", "release", "cgi" and the language parameters.
class TXPostParamsStringsWriter : public TXCustomHTTPParamsWriter {
public:
  explicit TXPostParamsStringsWriter(std::string cgi) : Cgi(std::move(cgi)) {}
  void Write(std::vector<std::string>& lines) const override;
  std::string Cgi;
};

// The main request: "app", "release", "ids", "scr", "scrr", the language parameters, "version",
// and "idw" when given.
class TXPostParamsWriter : public TXCustomHTTPParamsWriter {
public:
  void Write(std::vector<std::string>& lines) const override;
  std::string Ids, Idw;
  TXScreenSize Screen = PrimaryScreenSize();
};

}  // namespace XNet
