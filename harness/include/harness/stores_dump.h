// Every double of the block's stores as CSV rows store,element,copy,value.
#pragma once

#include "harness/output_file.h"

namespace vesperlanthorn::tool {

// Rows, in this order: every element of the InputStore, OutputStore,
// StateStore and ParameterStore by name, copies 1 to 3; the SignalStore's
// two shared Triples by name (out0ResultElem0..2, out2Elem0..2), copies 1 to
// 3; then all 1910 SignalStore doubles by index with an empty copy column
// (so the doubles of the shared Triples appear twice); last a row
// "firstCallFlag,,,<0 or 1>".
void writeStoresDump(OutputFile& file);

}  // namespace vesperlanthorn::tool
