#pragma once

#include <cstddef>
#include <string>

#include "base/log_sink.h"
#include "nodes/node_params.h"

class PasswordProtector;

/// Size limits of the node list and its files. A field (an address, a name,
/// a login, a password, a time text, a group's name) holds at most
/// kMaxFieldBytes; a line of the node store file at most kMaxStoreLineBytes (a
/// protected password is longer than the password); the node store and the
/// map file at most kMaxNodeFileBytes.
constexpr size_t kMaxFieldBytes = 4096;
constexpr size_t kMaxStoreLineBytes = 16384;
constexpr size_t kMaxNodeFileBytes = size_t{32} << 20;

/// The node store file: dataFolder() + separator + "data.ini".
std::string nodeStorePath();

/// Reads the node store file. Never fails: problems give a shorter or empty
/// list. A protected password this account cannot unprotect is kept in the
/// unit's `unreadablePassword`.
NodeList readNodeStore();

/// Reads the node store file into `list`, as readNodeStore() does. False when
/// something is in the file's place but could not be read whole (a locked or
/// forbidden file, a folder or named pipe, a file larger than
/// kMaxNodeFileBytes or with a line longer than kMaxStoreLineBytes): `list`
/// is then empty although the file may hold units, and the reason goes to
/// `log`. A missing file gives an empty list and true. Stored passwords that
/// could not be read because of the key are reported to `log` with the key's
/// problem.
bool readNodeStore(NodeList& list, LogSink& log);
bool readNodeStore(NodeList& list);

/// Writes the whole node store file anew from `list`: the new content goes to
/// a temporary file that replaces the old one only once it is complete on
/// disk, so the old file stays as it was on any failure. Passwords are
/// written protected, never in the clear. Returns whether the file now holds
/// `list`; when it does not, the reason (the key and what is wrong with it, a
/// field too long, the system's error) goes to `log`. When the save made a
/// new key while units keep passwords protected with another one, `log` is
/// told too.
bool writeNodeStore(const NodeList& list, LogSink& log);
bool writeNodeStore(const NodeList& list);

/// The node list that the bytes of a node store file hold (what readNodeStore
/// reads from the file).
NodeList parseNodeStore(const std::string& bytes, PasswordProtector& protector);

/// Why `list` cannot be stored as it is, as narrow text naming the unit or
/// group whose field is longer than kMaxFieldBytes; empty when it can.
std::string oversizedField(const NodeList& list);

/// The bytes of the node store file for `list`, passwords protected. False
/// when a password could not be protected or a field is too long
/// (oversizedField); `bytes` is then empty.
bool formatNodeStore(const NodeList& list, PasswordProtector& protector, std::string& bytes);
