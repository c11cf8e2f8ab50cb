/*
 * Hands the process's arguments to runCli and returns its exit status.
 */
#include "command/subcommands.h"

int main(int argc, char** argv) { return vesperlanthorn::tool::runCli(argc, argv); }
