/*
 * Entry point that passes argc and argv to XRunUndelete and returns its result.
 */
#include "apps/undelete/undelete_app.h"

int main(int argc, char** argv) { return XDR::XRunUndelete(argc, argv); }
