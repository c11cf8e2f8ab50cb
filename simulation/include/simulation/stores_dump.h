// Every double of the block's stores as CSV rows store,element,copy,value.
#pragma once

#include <functional>
#include <string_view>

#include "formats/output_file.h"

namespace vesperlanthorn::simulation {

// One row of the dump; copy 0 is the empty copy column.
struct StoresRow {
    std::string_view store;
    std::string_view element;
    int copy = 0;
    double value = 0.0;
};

// The rows, in this order: every element of the InputStore, OutputStore,
// StateStore and ParameterStore by name, copies 1 to 3; the SignalStore's
// two shared Triples by name (out0ResultElem0..2, out2Elem0..2), copies 1 to
// 3; then all 1910 SignalStore doubles by index with an empty copy column
// (so the doubles of the shared Triples appear twice); last a row
// "firstCallFlag,,,<0 or 1>".
void visitStoresDump(const std::function<void(const StoresRow&)>& visit);

inline constexpr std::string_view storesHeader = "store,element,copy,value";
// One row as CSV, with its line end.
void writeStoresRow(formats::OutputFile& file, const StoresRow& row);
// The header, then every row of visitStoresDump.
void writeStoresDump(formats::OutputFile& file);

}  // namespace vesperlanthorn::simulation
