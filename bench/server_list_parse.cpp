// Reads the server list answers a hostile server can send at the answer cap: nesting far beyond
// the depth cap, and far more servers than are kept. Prints each read's time and the process's
// peak memory before and after; the time grows with the length only and the read adds little memory
// beyond the answer itself (one streaming pass).
//
//   server_list_parse [MIB]      (default: 8 MiB answers, the in-memory answer cap is 8 MiB)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/server_list_xml.h"

namespace {

std::string Head() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<objects><o>"; }

std::string Deep(size_t bytes) {
  const size_t levels = bytes / 7;
  std::string s = Head();
  s.reserve(bytes + 64);
  for (size_t i = 0; i < levels; ++i) s += "<i>";
  for (size_t i = 0; i < levels; ++i) s += "</i>";
  return s + "</o></objects>";
}

std::string Many(size_t bytes) {
  std::string s = Head();
  s.reserve(bytes + 64);
  for (size_t n = 0; s.size() < bytes; ++n) s += "<i><p name=\"Domain\">s" + std::to_string(n) + ".example</p></i>";
  return s + "</o></objects>";
}

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Measure(const char* name, const std::string& text) {
  std::vector<std::string> domains;
  const double before = PeakMiB();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = XNet::ReadServerListXml(text, domains);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-6s %9zu bytes  %8.1f ms  read=%d servers=%zu  peak %.1f MiB (%.1f MiB before the read)\n", name,
              text.size(), ms, ok ? 1 : 0, domains.size(), PeakMiB(), before);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  for (size_t size : {mib << 18, mib << 19, mib << 20}) {  // a quarter, half and the whole size
    Measure("deep", Deep(size));
    Measure("many", Many(size));
  }
  return 0;
}
