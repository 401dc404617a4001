// tamsun4: removes the installed product by undoing the steps its install log records.
#include "apps/uninstaller/uninstall_program.h"

int main(int argc, char** argv) { return XInstall::RunUninstaller(argc, argv); }
