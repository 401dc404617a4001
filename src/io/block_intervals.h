// Where a found file's bytes lie on the card. TXBlock is one interval (disk
// offset and length in bytes), TXBlocks the ordered list of a file's intervals with their total
// length. The list order is the order of the file's bytes; it is never sorted.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/stream.h"

namespace XCore {

struct TXBlock {
  int64_t Offset = 0;  // first byte on the disk, from the start of the drive or image
  int64_t Size = 0;    // number of bytes

  bool operator==(const TXBlock&) const = default;
};

// Orders two intervals by Offset, then by Size: -1, 0 or 1.
struct TXBlockComparer {
  int Compare(const TXBlock& a, const TXBlock& b) const;
  int operator()(const TXBlock& a, const TXBlock& b) const { return Compare(a, b); }
};

class TXBlocks;

// Orders two lists by their counts (the difference of the counts when they differ), then item by
// item with TXBlockComparer; the first difference decides (-1 or 1); equal lists give 0.
struct TXBlocksComparer {
  int Compare(const TXBlocks& a, const TXBlocks& b) const;
  int operator()(const TXBlocks& a, const TXBlocks& b) const { return Compare(a, b); }
};

class TXBlocks {
public:
  int64_t TotalSize = 0;  // the sum of the sizes; kept by Add, recomputed by Recount

  // Adds (offset, size) at the end. A size of 0 or less adds nothing. An interval that begins no
  // earlier than one byte before the last interval and no later than just after its end is merged
  // into the last interval; only the last interval is ever merged.
  void Add(int64_t offset, int64_t size);
  void Add(const TXBlock& block) { Add(block.Offset, block.Size); }
  void Recount();
  void Clear() { FItems.clear(); TotalSize = 0; }

  // Plain list operations: no merging and no change of TotalSize (call Recount afterwards).
  void Insert(int32_t index, const TXBlock& block) { FItems.insert(FItems.begin() + index, block); }
  void Delete(int32_t index) { FItems.erase(FItems.begin() + index); }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TXBlock& operator[](int32_t i) { return FItems[static_cast<size_t>(i)]; }
  const TXBlock& operator[](int32_t i) const { return FItems[static_cast<size_t>(i)]; }
  TXBlock& Last() { return FItems.back(); }
  const TXBlock& Last() const { return FItems.back(); }
  const std::vector<TXBlock>& Items() const { return FItems; }
  std::vector<TXBlock>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TXBlock>::const_iterator end() const { return FItems.end(); }

  // Same count and the same intervals item by item.
  bool Equals(const TXBlocks& other) const { return FItems == other.FItems; }
  bool operator==(const TXBlocks& other) const { return Equals(other); }

  // Where logical byte L of the file lies: the absolute offset, and the index of its interval.
  // An empty list or a negative L gives -1 with index 0. L at or past TotalSize gives one byte
  // past the end of the last interval, with the last interval's index.
  int64_t Locate(int64_t logical, int32_t& index) const;
  int64_t Locate(int64_t logical) const {
    int32_t index;
    return Locate(logical, index);
  }

  // Writes the file's bytes from Source (the card) to Target at Target's current position, interval
  // by interval with large reads. Clears the thread's error record first. A failing read ends the
  // copy after the bytes read so far have been written; the thread's record then checks its
  // escalation set and the answer is false.
  bool CopyTo(XPlatform::TStream& source, XPlatform::TStream& target) const;
  // Copies into a new file FileName (written under a temporary name, never over an existing
  // entry); false on failure.
  bool SaveToFile(XPlatform::TStream& source, const std::string& fileName) const;

private:
  std::vector<TXBlock> FItems;
};

// Finds a list equal to a given one among many in constant time on average: the lists are
// hashed by their first interval, count and total size. The lists are not owned and must stay
// unchanged while indexed.
class TXBlocksIndex {
public:
  void Add(const TXBlocks& blocks);
  bool Contains(const TXBlocks& blocks) const;
  void Clear() { FLists.clear(); }
  size_t Count() const { return FLists.size(); }

private:
  static size_t Key(const TXBlocks& blocks);
  std::unordered_multimap<size_t, const TXBlocks*> FLists;
};

}  // namespace XCore
