// A filer writing tag-structured text. An element is "<tag>", a line break, the
// content, a line break and "</tag>"; an item element carries its key as name="key" in its
// opening tag. Each group is one element named after the group, holding its object (when the
// group has an object tag) and one element per item; the whole text may sit in a root element.
#pragma once

#include "formats/filer_base.h"

namespace XCore {

class TXTagFilerGroup : public TXFilerGroup {
public:
  TXTagFilerGroup(TXFiler* filer, const std::string& name, TXPersistent* object, TXCollection* collection,
                  const std::string& objectTag = "object", const std::string& itemTag = "item")
      : TXFilerGroup(filer, name, object, collection), ObjectTag(objectTag), ItemTag(itemTag) {}
  std::string ObjectTag;  // empty: the object is not written
  std::string ItemTag;
};

struct TXTagElement {
  std::string Key;      // the name attribute, if any
  std::string Content;  // between the opening and closing tags, without the framing line breaks
};

// Writes one element.
std::string TagElement(const std::string& tag, const std::string& content, const std::string& key = {},
                       bool withKey = false);
// The elements named tag at the top level of text (opening text: tag followed by a blank or ">").
std::vector<TXTagElement> FindTagElements(const std::string& text, const std::string& tag);

class TXTagFiler : public TXFiler {
public:
  std::string RootTag;  // empty: no root element

protected:
  bool DoLoad(TStream& stream, IXWorker* worker) override;
  bool DoSave(TStream& stream, IXWorker* worker) override;
};

}  // namespace XCore
