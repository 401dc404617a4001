// The published test object and entry the filer tests save and load (published in
// filer_test_objects.cpp).
#pragma once

#include <string>
#include <vector>

#include "core/publishing.h"
#include "formats/stored_data.h"

namespace XCore {

// The names given to X_ENUM follow the order of the enumerators, with tcRed first.
enum TXTestColour { tcRed, tcGreen, tcBlue };
X_ENUM(TXTestColour, "tcRed", "tcGreen", "tcBlue")

class TXTestEntry : public TXCollectionItem {
  X_CLASS(TXTestEntry, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;
  std::string Name;
  int32_t Count = 0;
  // Both display-name accessors work on the Name field, so setting either one changes the same
  // string.
  std::string GetDisplayName() const override { return Name; }
  void SetDisplayName(const std::string& n) override { Name = n; }
};

class TXTestObject : public TXNamedPersistent {
  X_CLASS(TXTestObject, TXNamedPersistent)
  TXTestObject() : Entries(XCreate<TXCollection>(TXTestEntry::StaticClass(), this)) {}
  ~TXTestObject() override { XFree(Entries); }
  int32_t Number = 0;
  int64_t Big = 0;
  bool Flag = false;
  double When = 0;
  TXTestColour Colour = tcRed;
  TXSet<TXTestColour> Colours;
  std::string Text;
  std::vector<std::string> Lines;
  TXCollection* Entries;
  TXCollection* GetEntries() const { return Entries; }
  // Clear resets only Number, Text and the entries; every other field keeps its value.
  void Clear() override {
    Number = 0;
    Text.clear();
    Entries->Clear();
  }
};

}  // namespace XCore

// Holds a freshly created test object in p and frees it when the holder leaves scope, so tests
// need no XFree for it.
struct Obj {
  XCore::TXTestObject* p = XCore::XCreate<XCore::TXTestObject>();
  ~Obj() { XCore::XFree(p); }
};
