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
