#include "lss/src/ServiceShell.h"

int main(int argc, char** argv) { return LssMain(argc, argv); }
