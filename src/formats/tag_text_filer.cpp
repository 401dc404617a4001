/*
 * Writes and reads the tag-structured text form of a filer's groups. DoSave builds each group's
 * element from an optional object element and one keyed item element per item, joins the groups
 * with CR LF and wraps them in the root tag when one is set. DoLoad finds the root, then each
 * group by its name, and rebuilds the object and the items from the same elements. Both sides rely
 * on TagElement and FindTagElements, so a change to the framing must be made in both, and both
 * report progress in nested worker sections, one per group.
 */
#include "formats/tag_text_filer.h"

#include "formats/object_text.h"
#include "formats/worker_glue.h"

namespace XCore {

// For tag "item", content "x", key "k" and withKey set, the result is <item name="k">, CR LF, x,
// CR LF, </item>. An empty key is still written as name="" when withKey is set.
std::string TagElement(const std::string& tag, const std::string& content, const std::string& key, bool withKey) {
  std::string open = "<" + tag;
  if (withKey) open += " name=\"" + key + "\"";
  return open + ">\r\n" + content + "\r\n</" + tag + ">";
}

// Scans from left to right. Each hit of "<tag" counts only when a blank or ">" follows it, so
// "<items" is not taken for "<item". The key is the first name="..." in the opening tag, and the
// close is found by counting nested opens of the same tag. An element with no closing tag ends the
// scan, and the elements found before it are still returned.
std::vector<TXTagElement> FindTagElements(const std::string& text, const std::string& tag) {
  std::vector<TXTagElement> out;
  const std::string open = "<" + tag;
  const std::string close = "</" + tag + ">";
  size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    size_t after = pos + open.size();
    // Skips a longer tag name such as "<itemx", and also a "<item" that sits at the very end of
    // the text.
    if (after >= text.size() || (text[after] != ' ' && text[after] != '>')) {
      pos = after;
      continue;
    }
    size_t gt = text.find('>', after);
    if (gt == std::string::npos) break;
    TXTagElement e;
    std::string attrs = text.substr(after, gt - after);
    size_t n = attrs.find("name=\"");
    if (n != std::string::npos) {
      // 6 is the length of name=" so the key runs from just after the opening quote to the next
      // quote.
      size_t q = attrs.find('"', n + 6);
      if (q != std::string::npos) e.Key = attrs.substr(n + 6, q - n - 6);
    }
    // Nested elements of the same tag: find the matching close.
    size_t depth = 1, scan = gt + 1, end = std::string::npos;
    // Example: in <g><g></g></g> the inner <g> raises depth to 2, the first </g> lowers it to 1,
    // and the second lowers it to 0 and becomes the end.
    while (depth > 0) {
      size_t nextOpen = text.find(open, scan);
      size_t nextClose = text.find(close, scan);
      // With no close left, depth stays above zero and end stays npos, which stops the outer loop.
      if (nextClose == std::string::npos) break;
      if (nextOpen != std::string::npos && nextOpen < nextClose) {
        size_t a = nextOpen + open.size();
        if (a < text.size() && (text[a] == ' ' || text[a] == '>')) ++depth;
        scan = a;
      } else {
        if (--depth == 0) end = nextClose;
        scan = nextClose + close.size();
      }
    }
    if (end == std::string::npos) break;
    std::string content = text.substr(gt + 1, end - gt - 1);
    // Drops only the single CR LF that TagElement puts after the opening tag and before the
    // closing tag, so content reads back as it was written. Any other whitespace is kept.
    if (content.compare(0, 2, "\r\n") == 0) content.erase(0, 2);
    if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0) content.resize(content.size() - 2);
    e.Content = content;
    out.push_back(std::move(e));
    // The search goes on after this element's close, so nested elements of the same tag stay
    // inside the content and are not returned again.
    pos = end + close.size();
  }
  return out;
}

// Progress: each group is one step, and each element written one step of its group.
bool TXTagFiler::DoSave(TStream& stream, IXWorker* worker) {
  std::string body;
  WorkerSetSteps(worker, static_cast<int>(FGroups.size()));
  for (auto& g : FGroups) {
    TXWorkerSection group(worker, TXWorkerSection::kOneStep);
    auto* tg = dynamic_cast<TXTagFilerGroup*>(g.get());
    std::string objectTag = tg ? tg->ObjectTag : "object";
    std::string itemTag = tg ? tg->ItemTag : "item";
    // The object is written only when the group has one, its object tag is not empty and soObject
    // is in SaveOptions. It counts as one extra step, so 3 items and an object give 4 steps.
    const bool withObject = g->Object && !objectTag.empty() && (g->SaveOptions & soObject);
    const std::vector<TXPersistent*> items = g->ItemsToWrite();
    WorkerSetSteps(worker, static_cast<int>(items.size()) + (withObject ? 1 : 0));
    std::string content;
    if (withObject) {
      g->AnnounceWrite(g->Object, soObjectFlag);
      content += TagElement(objectTag, SerializeObject(g->Object));
      WorkerStep(worker);
    }
    for (TXPersistent* it : items) {
      g->AnnounceWrite(it, soItemFlag);
      std::string inner;
      // With an object list, the item's class name goes first in a class element of its own, and
      // DoLoad cuts that element off before deserializing the rest.
      if (g->ObjectList) inner += TagElement("class", it->ClassName()) + "\r\n";
      inner += SerializeObject(it);
      if (!content.empty()) content += "\r\n";
      // Items are separated by CR LF, and each one carries its ItemKey in a name attribute, which
      // KeyWanted checks on load.
      content += TagElement(itemTag, inner, g->ItemKey(it), true);
      WorkerStep(worker);
    }
    if (!body.empty()) body += "\r\n";
    body += TagElement(g->Name, content);
  }
  // The root element wraps all groups once, after they have been joined.
  if (!RootTag.empty()) body = TagElement(RootTag, body);
  stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  return true;
}

// Progress: each group is one step; within it one step per item element and one more that the
// group's end fills.
bool TXTagFiler::DoLoad(TStream& stream, IXWorker* worker) {
  std::string text = ReadWholeStream(stream);
  if (!RootTag.empty()) {
    // Only the first root element is used. When there is none, the load fails.
    auto roots = FindTagElements(text, RootTag);
    if (roots.empty()) return false;
    text = roots[0].Content;
  }
  WorkerSetSteps(worker, static_cast<int>(FGroups.size()));
  for (auto& g : FGroups) {
    TXWorkerSection group(worker, TXWorkerSection::kOneStep);
    auto* tg = dynamic_cast<TXTagFilerGroup*>(g.get());
    std::string objectTag = tg ? tg->ObjectTag : "object";
    std::string itemTag = tg ? tg->ItemTag : "item";
    // A group is looked up by its name at the top level of the text. A missing group fails the
    // whole load, and groups read before it keep what they loaded.
    auto groups = FindTagElements(text, g->Name);
    if (groups.empty()) return false;
    const std::string& content = groups[0].Content;
    if (g->Object && !objectTag.empty()) {
      auto objs = FindTagElements(content, objectTag);
      // A missing object element or a failed DeserializeInto fails the load.
      if (objs.empty() || !DeserializeInto(g->Object, objs[0].Content)) return false;
    }
    // A group with neither a collection nor an object list has nothing more to read.
    if (!g->Collection && !g->ObjectList) continue;
    const std::vector<TXTagElement> elements = FindTagElements(content, itemTag);
    WorkerSetSteps(worker, static_cast<int>(elements.size()) + 1);
    // The step is taken in the loop increment, so an element skipped for its key still counts as a
    // step.
    for (size_t i = 0; i < elements.size(); ++i, WorkerStep(worker)) {
      const TXTagElement& e = elements[i];
      if (!g->KeyWanted(e.Key)) continue;
      std::string inner = e.Content;
      auto cls = FindTagElements(inner, "class");
      // The class element and the CR LF after it are cut off. The class name itself is not read
      // here.
      if (!cls.empty()) {
        size_t end = inner.find("</class>");
        inner = inner.substr(end + 8);
        if (inner.compare(0, 2, "\r\n") == 0) inner.erase(0, 2);
      }
      // A null result from DeserializeNew fails the load, and items read before it stay where they
      // were put.
      TXPersistent* obj = DeserializeNew(inner, g->Collection);
      if (!obj) return false;
      if (g->ObjectList) g->ObjectList->push_back(obj);
    }
  }
  return true;
}

}  // namespace XCore
