// quorvin-recover: scan a card or card image, list what was found, restore it, save an image.
#include "apps/recover/recover_app.h"

int main(int argc, char** argv) { return XRecover::RunRecover(argc, argv); }
