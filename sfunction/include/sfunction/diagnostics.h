// The diagnostics the block leaves in a block record, as the host's XML
// diagnostic texts.
#pragma once

#include "hostapi/simstruct.h"

namespace vesperlanthorn::diagnostics {

inline constexpr char noTimeOfNextVarHit[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlGetTimeOfNextVarHit\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char noZeroCrossings[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlZeroCrossings\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char unexpectedGetSimState[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedGetSimState\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char unexpectedSetSimState[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedSetSimState\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char invalidFlag[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructInvalidFlagInSimulinkC\">"
    "<arguments></arguments></diag></diag_root>";

// The text around the callback name of the UnexpectedFunctionCall report.
inline constexpr char unexpectedCallHead[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\">"
    "<arguments><arg type=\"string\">";
inline constexpr char unexpectedCallTail[] = "</arg></arguments></diag></diag_root>";

// The longest report the error-message buffer takes, terminator excluded.
inline constexpr std::size_t reportCap = 1023;

// Writes the UnexpectedFunctionCall report naming the callback into the
// error-message buffer of the root record's model information (at most
// 1023 bytes, terminator included when it fits) and sets the root record's
// error status to that buffer.
void reportUnexpectedFunctionCall(SimStruct* s, const char* callbackName);

}  // namespace vesperlanthorn::diagnostics
