/*
 * Passes the process arguments to runCli and returns its status.
 */
#include "tools/vesperlanthorn/cli.h"

int main(int argc, char** argv) { return vesperlanthorn::tool::runCli(argc, argv); }
