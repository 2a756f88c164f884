#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One unit. Every field is narrow text (Windows-1251), compared byte for byte.
struct NodeParams {
    std::string ip;        ///< address as text; shown in column "IP"
    std::string name;      ///< display name; the row text
    std::string login;     ///< login for the unit's API
    std::string password;  ///< password for the unit's API, in the clear, in memory only
    std::string unitTime;  ///< the unit's clock at the last time check
    std::string checkTime; ///< the PC's clock at the last time check
    std::string timeDiff;  ///< the difference found by the last time check

    /// The stored form of a protected password that this account could not
    /// unprotect (another account or machine, a missing key, a damaged line).
    /// It is written back unchanged at every save and never sent to the unit;
    /// `password` is then empty. Empty for every other unit.
    std::string unreadablePassword;

    /// Which record of the tree's node list this is, while the program runs:
    /// given by the tree to each record it holds (0 until then) and carried by
    /// every copy, so that what a run found lands on the record it was read
    /// from, however many records share a name or an address. Never stored.
    std::uint64_t id = 0;

    bool passwordUnreadable() const { return !unreadablePassword.empty(); }
};

/// One group of units.
struct GroupParams {
    std::string name;
    std::vector<NodeParams> nodes;
};

/// The node list, and the checked-node list taken from the tree: groups in
/// display order.
using NodeList = std::vector<GroupParams>;
