#pragma once

// What the tree marks a unit with after a run: the reason something went
// wrong with it, in words, and whether its times are an earlier check's
// (ui/run_marks.cpp).

#include <string>
#include <vector>

#include "nodes/node_params.h"
#include "nodes/tree_group_list.h"
#include "unit/run_result.h"

/// What went wrong with a unit, as narrow text; empty when nothing did.
std::string failureText(UnitOutcome outcome);

/// For a run over `list` (a Check, or a Synchronize with its read-back):
/// each unit's mark, in list order, taken from the same result as the times
/// the tree shows beside it. The reasons of its set and of its reading are
/// both said; a unit whose time the run did not read keeps an earlier
/// check's times, in grey, and its reason says so.
std::vector<RunMark> runMarks(const NodeList& list, const RunResult& run);
