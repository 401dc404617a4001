// The program behind quorvin-recover's main(): parses the command line and runs the command.
#pragma once

namespace XRecover {

int RunRecover(int argc, char** argv);

}  // namespace XRecover
