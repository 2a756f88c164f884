/*
 * Converts the node list to and from the text of its store file, and reads and replaces that file.
 * A group is a header line and a name line, then eight lines for each unit: ip, name, login,
 * password, three times and an empty separator. Reading checks sizes before it parses; saving
 * builds the whole text in memory before it replaces the file. One PasswordProtector serves a
 * whole read or save, and the problem it records gives the log its reason. A password that cannot
 * be unprotected passes through both directions as its stored text.
 */
#include "nodes/node_store.h"

#include <cstdio>
#include <filesystem>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/text_lines.h"
#include "nodes/password_protect.h"

namespace {

const char kGroupHeader[] = "[GroupNode]";
const char kLineEnd[] = "\r\n";

/// The start of a text that may be very long, for the log.
std::string shortText(const std::string& text) {
    // Narrow text has one byte per character, so the cut never splits one. A text of 64 bytes is
    // shown whole; one of 65 loses its last byte and gains the dots.
    constexpr size_t kShown = 64;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

std::string modeText(unsigned mode) {
    char text[8];
    // The mask leaves at most four octal digits, which fit in `text` with the NUL; permissions
    // 0640 come out as "0640".
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::string protectionProblemText(const ProtectionProblem& problem) {
    // The same path is worded both as a key and as a folder, because only the issue tells which of
    // the two it names.
    const std::string key = narrowFromUtf8("ключ паролей ") + narrowFromOsPath(problem.path);
    const std::string folder = narrowFromUtf8("папка ключа паролей ") + narrowFromOsPath(problem.path);
    const std::string error = problem.error ? " (" + systemErrorText(problem.error) + ")" : std::string();
    switch (problem.issue) {
    case ProtectionIssue::none:
        break;
    case ProtectionIssue::noKeyFolder:
        return narrowFromUtf8("не найдена домашняя папка для ключа паролей (переменная HOME)");
    case ProtectionIssue::keyMissing:
        return key + narrowFromUtf8(" не найден");
    case ProtectionIssue::keyNotFile:
        return key + narrowFromUtf8(" — не обычный файл");
    case ProtectionIssue::keyOwner:
        return key + narrowFromUtf8(" принадлежит другому пользователю");
    case ProtectionIssue::keyMode:
        return key + narrowFromUtf8(" доступен не только владельцу (права ") + modeText(problem.mode) +
               narrowFromUtf8(", нужны 0600)");
    case ProtectionIssue::keySize:
        return key + narrowFromUtf8(" повреждён (размер ") + std::to_string(problem.size) +
               narrowFromUtf8(" байт)");
    case ProtectionIssue::keyUnreadable:
        return key + narrowFromUtf8(" не читается") + error;
    case ProtectionIssue::folderNotFolder:
        return folder + narrowFromUtf8(" — не папка");
    case ProtectionIssue::folderOwner:
        return folder + narrowFromUtf8(" принадлежит другому пользователю");
    case ProtectionIssue::folderMode:
        return folder + narrowFromUtf8(" открыта для записи другим пользователям (права ") +
               modeText(problem.mode) + ")";
    case ProtectionIssue::cannotCreate:
        return narrowFromUtf8("не удалось создать ") + key + error;
    // This case and `none` leave the switch for the general text at the end, which adds the
    // system's error when there is one.
    case ProtectionIssue::system:
        break;
    }
    return narrowFromUtf8("защита паролей недоступна") + error;
}

/// Why passwords were not unprotected although the protection is available:
/// they were protected with another key, account or machine (or damaged).
std::string otherProtectionText() {
    const std::string folder = passwordKeyFolder();
    if (folder.empty())
        return narrowFromUtf8("они защищены для другой учётной записи или на другом компьютере");
    return narrowFromUtf8("они защищены не ключом паролей ") + narrowFromOsPath(folder + "/password.key") +
           narrowFromUtf8(", а другим ключом или на другом компьютере");
}

// Sorts a stored line into one of three outcomes: a plain password is taken as it is, a protected
// one is unprotected into `password`, and one that cannot be is kept whole in
// `unreadablePassword`. A plain password found in the file is therefore written protected at the
// next save.
void setPassword(NodeParams& node, std::string stored, PasswordProtector& protector) {
    if (!isProtectedPassword(stored)) {
        node.password = std::move(stored);
        return;
    }
    if (!protector.unprotect(stored, node.password))
        node.unreadablePassword = std::move(stored);
}

// Creates the data folder (one level) unless it exists.
bool makeFolder(const std::string& folder) {
    const std::filesystem::path path(osPath(folder));
    std::error_code ec;
    // The result is not looked at, because is_directory decides: a folder that already exists
    // counts as success, and a file in its place as failure. Both calls report through `ec`
    // instead of throwing.
    std::filesystem::create_directory(path, ec);
    return std::filesystem::is_directory(path, ec);
}

/// The number (from 1) of the first line longer than `limit` bytes; 0 when
/// there is none.
size_t firstLongLine(const std::string& bytes, size_t limit) {
    size_t number = 1;
    for (size_t start = 0; start < bytes.size(); ++number) {
        const size_t lf = bytes.find('\n', start);
        const size_t end = lf == std::string::npos ? bytes.size() : lf;
        // One byte over the limit is allowed when it is the "\r" of a "\r\n" ending. With a limit
        // of 4, "abcd\r\n" has 5 bytes before the "\n" and passes, while "abcde\n" also has 5 and
        // is reported.
        if (end - start > limit + 1 || (end - start == limit + 1 && bytes[end - 1] != '\r'))
            return number;
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return 0;
}

size_t unreadableCount(const NodeList& list) {
    size_t count = 0;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes)
            count += node.passwordUnreadable() ? 1 : 0;
    return count;
}

bool fieldTooLong(const std::string& field) {
    return field.size() > kMaxFieldBytes;
}

bool formatStore(const NodeList& list, PasswordProtector& protector, std::string& bytes, std::string& why) {
    bytes.clear();
    // Field lengths are tested before the first call to protect(), which may create a key, so a
    // list refused here leaves no new key behind.
    why = oversizedField(list);
    if (!why.empty())
        return false;
    std::string stored;
    // Even an empty field gets its own line. The parser finds fields by their position alone, so
    // leaving one out would shift all that follow.
    auto put = [&bytes](const std::string& text) {
        bytes += text;
        bytes += kLineEnd;
    };
    for (const GroupParams& group : list) {
        put(kGroupHeader);
        put(group.name);
        for (const NodeParams& node : group.nodes) {
            put(node.ip);
            put(node.name);
            put(node.login);
            // This must be tested before the empty password: `password` is empty for such a unit
            // too, and the other order would write a blank line and lose the stored form for good.
            if (node.passwordUnreadable()) {
                put(node.unreadablePassword);
            } else if (node.password.empty()) {
                // protect() takes only text that is not empty, and skipping it here means that a
                // list without passwords needs no key.
                put(std::string());
            } else if (protector.protect(node.password, stored)) {
                put(stored);
            } else {
                // Never store a password in the clear.
                bytes.clear();
                why = protectionProblemText(protector.problem());
                return false;
            }
            put(node.unitTime);
            put(node.checkTime);
            put(node.timeDiff);
            bytes += kLineEnd;
        }
    }
    // The size is tested on the finished text, since protected passwords are longer than plain
    // ones. The limit is the one readNodeStore applies, so a larger file could be written but not
    // read back.
    if (bytes.size() > kMaxNodeFileBytes) {
        bytes.clear();
        why = narrowFromUtf8("список узлов больше ") + byteLimitText(kMaxNodeFileBytes);
        return false;
    }
    return true;
}

} // namespace

std::string nodeStorePath() {
    return dataFolder() + kPathSep + "data.ini";
}

NodeList parseNodeStore(const std::string& bytes, PasswordProtector& protector) {
    NodeList result;
    LineReader lines(bytes);
    std::string line;
    // The first line stands for the first group's header whatever it holds.
    if (!lines.next(line))
        return result;
    GroupParams current;
    lines.next(current.name);
    while (lines.next(line)) {
        // A header is recognised only where a unit would begin. The same text in a unit's name or
        // login line is read as that field.
        if (line == kGroupHeader) {
            // A group is stored when the next header arrives, and the last one after the loop, so
            // groups without units are kept as well.
            result.push_back(std::move(current));
            current = GroupParams();
            lines.next(current.name);
            continue;
        }
        NodeParams node;
        node.ip = std::move(line);
        std::string stored;
        lines.next(node.name);
        lines.next(node.login);
        lines.next(stored);
        setPassword(node, std::move(stored), protector);
        // The file ended inside this unit, before its time lines. The unit is kept with what was
        // read, and the break still leads to the push of its group below.
        if (!lines.next(node.unitTime)) {
            current.nodes.push_back(std::move(node));
            break;
        }
        lines.next(node.checkTime);
        lines.next(node.timeDiff);
        // Read only to step over it, whatever it holds, so that the next turn of the loop starts
        // at a header or an ip.
        lines.next(line); // the unit separator
        current.nodes.push_back(std::move(node));
        line.clear();
    }
    result.push_back(std::move(current));
    return result;
}

bool readNodeStore(NodeList& list, LogSink& log) {
    list.clear();
    std::string bytes;
    const std::string path = nodeStorePath();
    const FileRead read = readWholeFile(path, bytes, kMaxNodeFileBytes);
    std::string why;
    // Tested ahead of the general failure below, because a store that does not exist yet is an
    // empty list and not an error.
    if (read.status == ReadStatus::missing)
        return true;
    if (!read)
        why = readFailureText(read, kMaxNodeFileBytes);
    else if (const size_t line = firstLongLine(bytes, kMaxStoreLineBytes))
        why = narrowFromUtf8("строка ") + std::to_string(line) + narrowFromUtf8(" длиннее ") +
              byteLimitText(kMaxStoreLineBytes);
    if (!why.empty()) {
        log.append(narrowFromUtf8("Список узлов не прочитан из файла ") + path + ": " + why +
                   narrowFromUtf8(". Файл не перезаписывается, пока его нельзя прочитать\n"));
        return false;
    }
    // The protector has to outlive the parse: its problem() is read afterwards to tell a key that
    // could not be used from passwords that the key did not open.
    PasswordProtector protector;
    list = parseNodeStore(bytes, protector);
    // The cause, once for all the units it concerns.
    if (unreadableCount(list) > 0)
        log.append(narrowFromUtf8("Сохранённые пароли не расшифрованы: ") +
                   (protector.problem().issue != ProtectionIssue::none
                        ? protectionProblemText(protector.problem())
                        : otherProtectionText()) +
                   "\n");
    return true;
}

// The messages go to a sink that is dropped, so the return value is the only sign of a failure.
bool readNodeStore(NodeList& list) {
    StringLogSink quiet;
    return readNodeStore(list, quiet);
}

// The return value is dropped as well, so an empty list from here can also mean a file that could
// not be read.
NodeList readNodeStore() {
    NodeList list;
    readNodeStore(list);
    return list;
}

std::string oversizedField(const NodeList& list) {
    const std::string limit = narrowFromUtf8(" длиннее ") + byteLimitText(kMaxFieldBytes);
    for (const GroupParams& group : list) {
        if (fieldTooLong(group.name))
            return narrowFromUtf8("название группы ") + shortText(group.name) + limit;
        for (const NodeParams& node : group.nodes) {
            // An unreadable password is already in its stored form and goes out as one line, so
            // the line limit applies to it. The others are measured as plain text; a password of
            // 4096 bytes grows to about 5500 characters with nonce, tag, base64url and prefix on
            // Linux, well under the 16384 of a line.
            const bool tooLong =
                fieldTooLong(node.ip) || fieldTooLong(node.name) || fieldTooLong(node.login) ||
                fieldTooLong(node.password) || fieldTooLong(node.unitTime) || fieldTooLong(node.checkTime) ||
                fieldTooLong(node.timeDiff) || node.unreadablePassword.size() > kMaxStoreLineBytes;
            if (tooLong)
                return narrowFromUtf8("поле узла ") + shortText(node.name) + " (" + shortText(node.ip) + ")" +
                       limit;
        }
    }
    return {};
}

bool formatNodeStore(const NodeList& list, PasswordProtector& protector, std::string& bytes) {
    std::string why;
    return formatStore(list, protector, bytes, why);
}

bool writeNodeStore(const NodeList& list, LogSink& log) {
    const std::string path = nodeStorePath();
    // Returns false so that each failing step below can log its reason and leave in one statement.
    const auto failed = [&](const std::string& why) {
        log.append(narrowFromUtf8("Список узлов не сохранён в файл ") + path + ": " + why + "\n");
        return false;
    };
    std::string bytes;
    std::string why;
    PasswordProtector protector;
    // Formatting comes before any step that touches the data folder or the store, so a list that
    // cannot be stored leaves both alone.
    if (!formatStore(list, protector, bytes, why))
        return failed(why);
    if (!makeFolder(dataFolder()))
        return failed(narrowFromUtf8("не удалось создать папку ") + dataFolder());
    int error = 0;
    if (!replaceFile(path, bytes, 0600, &error))
        return failed(narrowFromUtf8("ошибка записи (") + systemErrorText(error) + ")");
    // Reached only once the store is replaced. A new key cannot open lines protected with an
    // earlier one; those units were written back unchanged, and their passwords become readable
    // again if the earlier key returns.
    if (protector.createdKey()) {
        if (const size_t others = unreadableCount(list))
            log.append(narrowFromUtf8("Создан новый ключ паролей ") +
                       narrowFromOsPath(passwordKeyFolder() + "/password.key") +
                       narrowFromUtf8(". Сохранённые пароли узлов (") + std::to_string(others) +
                       narrowFromUtf8(") защищены прежним ключом и не читаются, пока он не возвращён\n"));
    }
    return true;
}

bool writeNodeStore(const NodeList& list) {
    StringLogSink quiet;
    return writeNodeStore(list, quiet);
}
