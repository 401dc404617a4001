// Which bytes of a card an image holds, kept in GNU ddrescue's mapfile format so that an image
// begun here can be continued with ddrescue (and one begun there checked with ddrescuelog).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XRecover {

class TXRescueMap {
public:
  // ddrescue's block states: '?' not tried yet, '*' not trimmed, '/' not scraped, '-' bad sector,
  // '+' read.
  enum TStatus : char { stNonTried = '?', stNonTrimmed = '*', stNonScraped = '/', stBad = '-', stFinished = '+' };
  struct TArea {
    int64_t Pos = 0, Size = 0;
    char Status = stNonTried;
    bool operator==(const TArea&) const = default;
  };

  // One area of size bytes, not tried.
  void Reset(int64_t size);
  // Gives [pos, pos + size) the status, splitting and merging areas as needed.
  void Mark(int64_t pos, int64_t size, char status);
  int64_t Bytes(char status) const;
  int64_t Size() const { return Areas.empty() ? 0 : Areas.back().Pos + Areas.back().Size; }
  const std::vector<TArea>& AreasList() const { return Areas; }

  // Where the run is: ddrescue's current position, its phase ('?' copying, '-' retrying, '+'
  // finished) and pass.
  int64_t CurrentPos = 0;
  char CurrentStatus = '?';
  int CurrentPass = 1;

  // The mapfile's text; comment lines first (each given without its "# ").
  std::string Text(const std::vector<std::string>& comments) const;
  // Reads a mapfile. False, with one line in error, for anything that is no well-formed map of
  // areas that follow each other from 0 without gaps.
  bool Parse(const std::string& text, std::string& error);

private:
  std::vector<TArea> Areas;
};

}  // namespace XRecover
