#include "apps/recover/recover_app.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "apps/recover/devices.h"
#include "apps/recover/options.h"
#include "apps/recover/report.h"

namespace XRecover {

namespace {

int Fail(int code, const std::string& message) {
  std::cerr << "quorvin-recover: " << message << '\n';
  return code;
}

int RunDevices(const TOptions& o) {
  auto devices = ListDevices();
  if (o.Json)
    WriteDeviceJson(std::cout, devices);
  else if (devices.empty())
    std::cout << "No block devices found.\n";
  else
    WriteDeviceTable(std::cout, devices);
  bool anyUnreadable = false;
  for (const auto& d : devices) anyUnreadable |= !d.Readable;
  if (anyUnreadable && !o.Json && ::geteuid() != 0)
    std::cerr << "Some devices cannot be read by you: " << AccessHint(devices.front().Path) << ".\n";
  return exFound;
}

}  // namespace

int RunRecover(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TOptions o;
  std::string error;
  if (!ParseOptions(args, o, error)) {
    std::cerr << "quorvin-recover: " << error << "\nTry 'quorvin-recover --help'.\n";
    return exUsage;
  }
  switch (o.Command) {
    case TCommand::Help: std::cout << HelpText(); return exFound;
    case TCommand::Version: std::cout << VersionText(); return exFound;
    case TCommand::Devices: return RunDevices(o);
    default: break;
  }
  return Fail(exCardProblem, "the recovery engine is not built into this program yet");
}

}  // namespace XRecover
