// The call-log writer: an ended call is counted in the run's statistics and appended to the table "Log" of
// the call-log database. Runs on the main thread, inside the call-state handling.
#pragma once

#include "callcontroller/agents/Databases.h"
#include "callcontroller/calllog/CallStatistics.h"
#include "callcontroller/calls/CallInfo.h"

// The Status and Direction columns of a call's record.
const char* LogStatusText(const TCallInfo& row);
const char* LogDirectionText(const TCallInfo& row);

// Counts the call and sets the row's RingSeconds, ConnectSeconds and HoldSeconds; false for a null or shared
// row.
bool LogCallStat(TCallStatistics& stats, TCallInfo* row);

// Logs one ended call: true when the record was attempted (also when storing it failed), false when the call
// was not logged. A logged row's LogCall flag is cleared, so a call is logged at most once.
bool LogCall(TDatabases& databases, TCallStatistics& stats, TCallInfo* row);
