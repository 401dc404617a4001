// Reads a server list answer (the XML form of a server collection: <objects><o><i><p
// name="Domain">...</p></i>...</o></objects>) in one streaming pass: time and memory grow with the
// answer's length only, however deep or long it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace XNet {

struct TXServerListLimits {
  int MaxDepth = 64;       // deeper nesting makes the answer unreadable
  size_t MaxServers = 16;  // the rest of a longer list is not read
  size_t MaxDomainBytes = 253;
};

// The domains of the list in order (at most MaxServers; an over-long domain is passed over).
// False when the answer is no well-formed list within the limits or cancelled() says so (it is
// asked now and then while reading).
bool ReadServerListXml(const std::string& text, std::vector<std::string>& domains, const TXServerListLimits& limits = {},
                       const std::function<bool()>& cancelled = {});

}  // namespace XNet
