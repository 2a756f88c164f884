#pragma once

#include <string>

#include "base/log_sink.h"
#include "nodes/node_params.h"

/// The group that units added by hand go into.
std::string addedNodesGroupName();

/// Whether some unit of any group has both the same `name` and the same `ip`
/// as `node` (exact byte comparison).
bool containsNode(const NodeList& groups, const NodeParams& node);

/// Removes every unit, in every group, whose `name` and `ip` both equal
/// `node`'s, then every group left without units. Order is kept.
void removeNode(NodeList& groups, const NodeParams& node);

/// Whether `ip` begins with four decimal integers separated by single dots,
/// as "%d.%d.%d.%d" reads them: blanks and a sign before each number are
/// allowed, the numbers have no range limit and anything after the fourth one
/// is ignored.
bool isDottedAddress(const std::string& ip);

enum class AddNodeResult { added, duplicate, badAddress, tooLong };

/// Adds a hand-entered unit at the end of the group "Добавленные узлы"
/// (appended to the list when missing), unless it is a duplicate (tested
/// first), its address is not four dotted numbers, or a field is longer than
/// the node store takes (kMaxFieldBytes).
AddNodeResult addHandEnteredNode(NodeList& groups, const NodeParams& node);

/// Writes to `log` which units have a stored password this account cannot
/// unprotect: they stay listed but are not synchronised until the password is
/// entered again. Writes nothing when there are none.
void reportUnreadablePasswords(const NodeList& groups, LogSink& log);
