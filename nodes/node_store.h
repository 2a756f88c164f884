#pragma once

#include <string>

#include "nodes/node_params.h"

class PasswordProtector;

/// The node store file: dataFolder() + separator + "data.ini".
std::string nodeStorePath();

/// Reads the node store file. Never fails: problems give a shorter or empty
/// list. A protected password this account cannot unprotect is kept in the
/// unit's `unreadablePassword`.
NodeList readNodeStore();

/// Reads the node store file into `list`, as readNodeStore() does. False when
/// something is in the file's place but could not be read (a locked or
/// forbidden file, a folder): `list` is then empty although the file may
/// hold units. A missing file gives an empty list and true.
bool readNodeStore(NodeList& list);

/// Writes the whole node store file anew from `list`: the new content goes to
/// a temporary file that replaces the old one only once it is complete on
/// disk, so the old file stays as it was on any failure. Passwords are
/// written protected. Returns whether the file now holds `list`; shows nothing.
bool writeNodeStore(const NodeList& list);

/// The node list that the bytes of a node store file hold (what readNodeStore
/// reads from the file).
NodeList parseNodeStore(const std::string& bytes, PasswordProtector& protector);

/// The bytes of the node store file for `list`, passwords protected. False
/// when a password could not be protected; `bytes` is then empty.
bool formatNodeStore(const NodeList& list, PasswordProtector& protector, std::string& bytes);
