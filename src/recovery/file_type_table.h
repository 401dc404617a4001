// The one list of file types: each row an extension, its group and its recogniser. The file-type
// switches (TXDRFileTypes), the extension table, the groups and the recogniser classes with their
// kinds are all read from it. A new format is its recogniser's file and one row here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/recognisers.h"

namespace XDR {

enum class TXDRFileGroup : uint8_t { Images, Video, Audio };
inline constexpr int FileGroupCount = 3;

struct TXDRFileTypeRow {
  const char* Extension;  // lower case, with its dot
  TXDRFileGroup Group;
  TXDRScanFormatClass (*Format)();  // its recogniser; null: the cluster rule alone decides
};

// The rows in table order: the built-in list, then rows added with XAddFileTypeRow.
const std::vector<TXDRFileTypeRow>& FileTypeRows();

// Adds a row after the built-in ones (a format outside the list, as in the tests), and takes such
// rows of an extension away again. Switches of TXDRFileTypes created before do not change, and
// switches are published once, for the rows there are when the class is registered.
void XAddFileTypeRow(const TXDRFileTypeRow& row);
void XRemoveAddedFileTypeRows(const std::string& extension);

// The table's extensions, one each, images first, then video, then audio (rows' order within a
// group), and the group of each.
const std::vector<std::string>& FileTypeExtensions();
TXDRFileGroup FileTypeGroupAt(int extensionIndex);
// The group of an extension in the table's spelling; false when it is not in the table.
bool FileTypeGroupOf(const std::string& extension, TXDRFileGroup& group);

// The recogniser classes in order of first appearance; a class's kind is its position.
const std::vector<TXDRScanFormatClass>& FormatClasses();

}  // namespace XDR
