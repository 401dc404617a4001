/*
 * Publishes the fields of the test entry and the test object under the names that the object text
 * and filer tests write and read back. Entries is published through its getter, so the collection
 * the object owns is the one that gets filled.
 */
#include "filer_test_objects.h"

namespace XCore {

X_PUBLISHED(TXTestEntry) {
  p.Prop("Name", &TXTestEntry::Name);
  p.Prop("Count", &TXTestEntry::Count).Default(0);
}

X_PUBLISHED(TXTestObject) {
  p.Prop("Number", &TXTestObject::Number).Default(0);
  p.Prop("Big", &TXTestObject::Big);
  p.Prop("Flag", &TXTestObject::Flag).Default(false);
  p.Prop("When", &TXTestObject::When);
  p.Prop("Colour", &TXTestObject::Colour).Default(tcRed);
  p.Prop("Colours", &TXTestObject::Colours).Default(TXSet<TXTestColour>{});
  p.Prop("Text", &TXTestObject::Text);
  p.Prop("Lines", &TXTestObject::Lines);
  p.Prop("Entries", &TXTestObject::GetEntries);
}

}  // namespace XCore
