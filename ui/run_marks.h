#pragma once

// What the tree marks a unit with after a run: the reason it failed, in
// words (ui/run_marks.cpp).

#include <string>
#include <vector>

#include "nodes/node_params.h"
#include "unit/unit_outcome.h"

/// What went wrong with a unit, as narrow text; empty when nothing did.
std::string failureText(UnitOutcome outcome);

/// For a Check of `list`: each unit's reason (failureText), in list order,
/// saying so when the row still shows the times of an earlier check.
std::vector<std::string> checkFailures(const NodeList& list, const std::vector<UnitOutcome>& outcomes);

/// For a Synchronize of `list` whose units `checked` (a part of it) were read
/// back: each unit's reasons, from setting its time and from reading it back.
std::vector<std::string> synchronizeFailures(const NodeList& list,
                                             const std::vector<UnitOutcome>& syncOutcomes,
                                             const NodeList& checked,
                                             const std::vector<UnitOutcome>& checkOutcomes);
