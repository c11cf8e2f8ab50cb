/*
 * Writes the block's stores as comma-separated text, one line per double. writeStoresDump puts out
 * the header, then passes visitStoresDump a callback that formats and writes each row as it is
 * visited, so no list of rows is built. Element copies come first, then SignalStore by index, then
 * firstCallFlag.
 */
#include "simulation/stores_dump.h"

#include <string>

#include "core/elements.h"
#include "core/stores.h"
#include "formats/number_format.h"

namespace vesperlanthorn::simulation {

using formats::OutputFile;
using formats::formatDouble;

void visitStoresDump(const std::function<void(const StoresRow&)>& visit) {
    for (const ElementInfo& element : elementTable()) {
        for (int c = 0; c < copyCount; ++c) {
            visit({storeName(element.store), element.name, c + 1, elementCopy(element, c)});
        }
    }
    for (std::size_t i = 0; i < SignalStore::doubleCount; ++i) {
        const std::string index = std::to_string(i);
        visit({"SignalStore", index, 0, signalStore.value[i]});
    }
    visit({"firstCallFlag", "", 0, static_cast<double>(firstCallFlag)});
}

void writeStoresRow(OutputFile& file, const StoresRow& row) {
    std::string text(row.store);
    text += ',';
    text += row.element;
    text += ',';
    // Copies count from 1; copy 0 marks a row without copies and leaves the column empty, as in
    // SignalStore,5,,value.
    if (row.copy > 0) text += std::to_string(row.copy);
    text += ',';
    text += formatDouble(row.value);
    text += '\n';
    file.write(text);
}

void writeStoresDump(OutputFile& file) {
    file.write(storesHeader);
    file.write("\n");
    visitStoresDump([&](const StoresRow& row) { writeStoresRow(file, row); });
}

}  // namespace vesperlanthorn::simulation
