#pragma once

// Fleet mode: the multi loop that drives the conversations of several units
// at once, on libcurl's multi interface. Every unit gets a transfer handle of
// its own (so its cookies stay its own) and its conversation
// (unit/conversation.h) makes the same requests, with the same bytes, in the
// same order and with the same time-outs as in the one-at-a-time run; its
// log text is held until every unit before it in the list is done, then
// written whole, so the log reads as a one-at-a-time run of the same
// outcomes.
//
// What the loop adds:
// - the network runs on a thread of its own, so that nothing the calling
//   (window) thread does, drawing included, delays a request or counts
//   towards its time-out; the calling thread writes the log, shows the
//   progress and takes Cancel;
// - at most `parallel` logins and RTC writes are under way at once;
// - a logged-in unit keeps its connection and waits for the PC clock to
//   start a new second; the units due then are sent that second together
//   (a burst), on their open connections, whatever the number under way;
//   a burst straddles the second's start, half before it, and carries only
//   as many units as its measured cost lets go in about 40 ms (the first,
//   whose cost is not known yet, ends 20 ms after the second's start);
// - between these moments, the network thread sleeps until the next one (a
//   burst, a unit's longest wait, a time-out) or until the network wakes it;
// - no unit is sent a second past kLastReadableSecond (unit/reference_clock.h):
//   its conversation ends saying why;
// - the units holding a connection are at most what the open-file limit
//   leaves room for.

#include "unit/batch_run.h"
#include "unit/run_result.h"

/// Drives the run's units, up to `parallel` (at most kMaxParallel) requests
/// under way besides the set-time bursts. Cancel starts no further unit and
/// sends no further set time: a unit whose time was sent still gets its RTC
/// write; every other unit under way ends at once.
RunResult runFleet(BatchRun& run, int parallel);
