// The first bytes by which a file of a known format can be told where it begins on the card, for
// the deep pass that finds files without their directory entries. Only the start is told here;
// the format's recogniser decides whether a whole file follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace XDR {

// The extension (with its dot) of the format whose start these bytes are; empty for none.
// bytes holds count bytes from a granule's start (at least 16 are looked at when there).
std::string XCarvingStartAt(const uint8_t* bytes, size_t count);

}  // namespace XDR
