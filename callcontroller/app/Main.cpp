/*
 * Hands control to ProgramMain and returns its result as the exit code.
 */
#include "callcontroller/app/Shell.h"

int main() { return ProgramMain(); }
