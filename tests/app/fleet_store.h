#pragma once

#include <string>

#include "nodes/node_store.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/unit/support/sim_unit.h"

/// A password that must never show in a log.
inline const char* const kFleetPassword = "pw-7f3c9e";

/// Stores three simulated units in the node store of the current application
/// folder: group "Север" with units 0 and 1, an empty group "Пустая", group
/// "Юг" with unit 2, which refuses connections. Unit 1 uses kFleetPassword.
/// Returns the store file's bytes.
inline std::string storeFleet(sim::SimUnits& units, const std::string& storePath) {
    NodeList list{units.group(cp1251("Север"), 0, 2), units.group(cp1251("Пустая"), 0, 0),
                  units.group(cp1251("Юг"), 2, 1)};
    units.setCredentials(1, "tech", kFleetPassword);
    list[0].nodes[1].login = "tech";
    list[0].nodes[1].password = kFleetPassword;
    units.setRefusing(2);
    writeNodeStore(list);
    return readFileBytes(storePath);
}
