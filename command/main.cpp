#include "command/subcommands.h"
#include "simulation/stepper.h"
#include "host/block_driver.h"

int main(int argc, char** argv) {
    // run and fly --via-block step through our host driver.
    vesperlanthorn::simulation::provideBlockPath(&vesperlanthorn::host::makeBlockDriver);
    return vesperlanthorn::command::runCli(argc, argv);
}
