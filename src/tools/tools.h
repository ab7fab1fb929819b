#pragma once

#include "pc/screen.h"
#include "program/shared_values.h"
#include "program/timed_message.h"
#include "program/tool_state.h"

// The blocks of tool mode's key table. Each runs to completion inside one pass of the key loop.
namespace kv {

enum class ToolOutcome { kContinue, kRestartToolMode };

ToolOutcome CircleTool(Screen& screen, SharedValues& shared, ToolState& state);     // "c"
void FillTool(Screen& screen, SharedValues& shared, ToolState& state);              // "p"
void RegionSaveTopLeft(Screen& screen, SharedValues& shared, ToolState& state);     // "n"
void RegionSaveLowerRight(Screen& screen, SharedValues& shared, ToolState& state);  // "m"
void RegionSave(Screen& screen, SharedValues& shared, ToolState& state);            // "b"
void MarkFirstPoint(Screen& screen, SharedValues& shared, ToolState& state);        // "l"
void DrawLineOrBox(Screen& screen, SharedValues& shared, ToolState& state);         // "k"
void Undo(Screen& screen, SharedValues& shared, ToolState& state);                  // "u"
void ChooseSprayColour(Screen& screen, SharedValues& shared, ToolState& state);     // "s"
void Spray(Screen& screen, SharedValues& shared, ToolState& state);                 // "y"
void FullScreenSave(Screen& screen, SharedValues& shared, ToolState& state);        // "f"
// The end of every pass: after a full-screen save, the message and the restart.
bool FullScreenSaveCompleted(Screen& screen, ToolState& state);

}  // namespace kv
