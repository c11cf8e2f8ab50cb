/*
 * Writes the stores as CSV in three passes: the named elements copy by copy, the SignalStore's
 * doubles by index, and the first-call flag, building the rows of the first two in one reused
 * string.
 */
#include "harness/stores_dump.h"

#include <string>

#include "core/elements.h"
#include "core/stores.h"
#include "harness/number_format.h"

namespace vesperlanthorn::tool {

void writeStoresDump(OutputFile& file) {
    file.write("store,element,copy,value\n");
    std::string row;
    for (const ElementInfo& element : elementTable()) {
        for (int c = 0; c < copyCount; ++c) {
            row.assign(storeName(element.store));
            row += ',';
            row += element.name;
            row += ',';
            // Copies are numbered from 1 in the file but from 0 in the code; adding to '1' gives a
            // single digit, so this holds for at most nine copies.
            row += static_cast<char>('1' + c);
            row += ',';
            row += formatDouble(elementCopy(element, c));
            row += '\n';
            file.write(row);
        }
    }
    for (std::size_t i = 0; i < SignalStore::doubleCount; ++i) {
        row.assign("SignalStore,");
        row += std::to_string(i);
        row += ",,";
        row += formatDouble(signalStore.value[i]);
        row += '\n';
        file.write(row);
    }
    file.write("firstCallFlag,,," + std::to_string(firstCallFlag) + "\n");
}

}  // namespace vesperlanthorn::tool
