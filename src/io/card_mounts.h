// Where a card is mounted, and whether a folder lies on it. A card read-write mounted while we
// read it must never receive what we write: not through its own device, another partition of the
// same disk, a loop device over its image or a FUSE mount served from the image or any of those
// devices.
#pragma once

#include <string>
#include <vector>

namespace XCore {

// One line of /proc/self/mountinfo, with the octal escapes of its paths undone.
struct TXMount {
  std::string MajorMinor;  // of the mounted file system ("8:17"; "0:52" for FUSE)
  std::string Point;
  std::string Type;        // "vfat", "fuse.fusefat", ...
  std::string Source;      // the device or whatever the file system names as its source
};

std::vector<TXMount> XReadMounts(const std::string& mountInfo = "/proc/self/mountinfo");

// The "major:minor" numbers a write could reach the card at source through: a device, the disk it
// belongs to and every partition of that disk; for an image file, every loop device backed by it
// and their partitions; and every mount of those or of the image itself (a FUSE mount).
std::vector<std::string> XCardDeviceNumbers(const std::string& source, const std::string& mountInfo = "/proc/self/mountinfo");

// Whether folder (or, when it does not exist yet, its nearest existing parent) lies on the card
// at source.
bool XFolderIsOnCard(const std::string& folder, const std::string& source,
                     const std::string& mountInfo = "/proc/self/mountinfo");

}  // namespace XCore
