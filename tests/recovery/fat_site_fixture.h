// A scan site for tests: keeps a copy of every found file, records the progress calls and can
// answer "terminated" after a given number of questions.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "recovery/found_files.h"
#include "recovery/fat_recovery.h"

namespace QuTest {

class TTestSite : public XDR::TXDRScanSite {
public:
  XDR::TXDRFileCollection Files;
  int StopAfter = -1;  // answer terminated once IsTerminated was asked more often than this
  int Asked = 0;
  int Depth = 0, MaxDepth = 0, Sections = 0;
  std::vector<uint32_t> StepsSet;
  uint64_t StepsDone = 0;
  int LastPermille = -1;
  bool PermilleBackwards = false, EndWithoutBegin = false;

  bool IsTerminated() override { return StopAfter >= 0 && ++Asked > StopAfter; }
  void BeginSection(int) override {
    ++Sections;
    MaxDepth = std::max(MaxDepth, ++Depth);
    LastPermille = -1;
  }
  void SetSteps(uint32_t n) override { StepsSet.push_back(n); }
  void Step() override { ++StepsDone; }
  void SetPermille(uint16_t p) override {
    if (int(p) < LastPermille) PermilleBackwards = true;
    LastPermille = p;
  }
  void EndSection() override {
    if (--Depth < 0) EndWithoutBegin = true;
  }
  void FoundFile(XDR::TXDRFileItem& item) override { Files.Add()->Assign(&item); }

  // Found files by name, and how often each name was found.
  const XDR::TXDRFileItem* Find(const std::string& name) const {
    for (int i = 0; i < Files.Count(); ++i)
      if (Files.Item(i)->FileName == name) return Files.Item(i);
    return nullptr;
  }
  std::map<std::string, int> Names() const {
    std::map<std::string, int> n;
    for (int i = 0; i < Files.Count(); ++i) ++n[Files.Item(i)->FileName];
    return n;
  }

  void ExpectBalancedProgress() const {
    EXPECT_EQ(Depth, 0);
    EXPECT_FALSE(EndWithoutBegin);
    EXPECT_FALSE(PermilleBackwards);
    EXPECT_EQ(MaxDepth, 1);
  }
};

}  // namespace QuTest
