// Server list answers from a hostile server: one streaming pass within the depth and count caps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/server_list_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> domains;
  const bool ok = XNet::ReadServerListXml(text, domains);
  if (domains.size() > 16 || (ok && domains.empty())) __builtin_trap();
  for (const std::string& d : domains)
    if (d.empty() || d.size() > 253) __builtin_trap();
  return 0;
}
