#pragma once

// Fleet mode: the multi loop that drives the conversations of several units
// at once, on libcurl's multi interface, on the calling thread. Every unit
// gets a transfer handle of its own (so its cookies stay its own) and its
// conversation (unit/conversation.h) makes the same requests, with the same
// bytes, in the same order and with the same time-outs as in the
// one-at-a-time run; its log text is held until every unit before it in the
// list is done, then written whole, so the log reads as a one-at-a-time run
// of the same outcomes. What the loop adds: waiting for a free slot, and a
// logged-in unit waits for the PC clock to start a new second and then sends
// it, so the clocks end within milliseconds of the PC's.

#include "unit/batch_run.h"
#include "unit/unit_outcome.h"

/// Drives the run's units, up to `parallel` (at most kMaxParallel) at once.
/// Cancel starts no further unit and ends the ones under way at once.
RunOutcomes runFleet(BatchRun& run, int parallel);
