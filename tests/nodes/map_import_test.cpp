/*
 * Drives the map import at three levels: the value taken from one line, a whole map parsed from
 * bytes, and a file imported into the node store. The file tests put a known store into a
 * temporary program folder, run importMapFile, then compare the log and the store on disk. An
 * import either replaces the whole store and logs a closing line with its counts, or leaves the
 * store byte for byte as it was.
 */
#include "nodes/map_import.h"

#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "nodes/node_store.h"
#include "tests/nodes/node_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#ifndef _WIN32
#include "tests/support/pipe_in_place.h"
#endif

namespace {

std::string fixture(const char* name) {
    return std::string(CALDRIS_NODES_FIXTURES) + "/" + name;
}

// A store with one empty group. Its name is the mark that shows whether an import replaced the
// store.
const char kOldStore[] = "[GroupNode]\r\nold\r\n";

} // namespace

// In "IP[1]= 1 " the bracket is at index 4, so the value starts at index 6 and keeps its spaces.
// The skipped character need not be "=": "Key[1]xvalue" gives "value". Later brackets belong to
// the value, and a line that ends before the value starts gives an empty one.
TEST(MapImport, MapValueTakesTheTextTwoCharactersAfterTheFirstBracket) {
    const std::pair<const char*, const char*> cases[] = {
        {"Name[0]=Group", "Group"},
        {"Name[0]=", ""},
        {"Name[0]", ""},
        {"no bracket=x", ""},
        {"]", ""},
        {"]=", ""},
        {"]=a", "a"},
        {"IP[1]= 1 ", " 1 "},
        {"Password[3]=x=y]", "x=y]"},
        {"Key[1]xvalue", "value"},
        {"a]b]=c", "]=c"},
        {"", ""},
    };
    for (const auto& [line, value] : cases)
        EXPECT_EQ(mapValue(line), value) << line;
}

TEST(MapImport, FixturesGiveTheirNodeListsOrLeaveTheStoreAlone) {
    struct Case {
        const char* file;
        const char* expected; // describe() of the new store; null: store unchanged
        const char* log;
        const char* imported = ""; // the closing line's count of an import that replaced the store
    };
    // Groups without units are kept and counted, as "Пустая{}" is among the 4 groups of the first
    // case. "[GroupNode]" is refused as an address but accepted as a unit's name, so that map
    // gives one unit and one log line. Failures come in two kinds: some log a message, others
    // leave the log empty, a missing file among them.
    const Case cases[] = {
        {"typical.ini",
         "Котельная{Котёл 1@10.0.0.1 admin:секрет, Котёл 2@10.0.0.3 admin:x=y]} Пустая{} "
         "Насосная{Насос@10.0.0.2 root:} Новая{Без группы@host.local op:p w}",
         "", "групп: 4, узлов: 4"},
        {"lf_only.ini", "G{A@1.2.3.4 l:p}", "", "групп: 1, узлов: 1"},
        {"dropped.ini", "G{Kept@1.1.1.4 l:p}", "", "групп: 1, узлов: 1"},
        {"odd_groups.ini", "G{A@1.1.1.1 l:p, A@1.1.1.1 l:p} G{} {Blank@4.4.4.4 l:p} H{NoParent@2.2.2.2 l:p}",
         "", "групп: 4, узлов: 4"},
        {"group_header_address.ini", "G{} Other{[GroupNode]@1.1.1.1 l:p}",
         "Устройство Bad не импортировано: адрес \"[GroupNode]\" недопустим\n", "групп: 2, узлов: 1"},
        {"bom.ini", nullptr, "Неверный файл!\n"},
        {"header_blank.ini", nullptr, "Неверный файл!\n"},
        {"empty.ini", nullptr, "Неверный файл!\n"},
        {"no_group_section.ini", nullptr, ""},
        {"no_device_section.ini", nullptr, ""},
        {"ends_in_device.ini", nullptr, ""},
        {"missing.ini", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempAppFolder folder;
        writeFileBytes(folder.file("data/data.ini"), kOldStore);
        StringLogSink log;
        importMapFile(wxString::FromUTF8(fixture(c.file)), log);
        // An import that replaced the list closes with what it took, and from where.
        const std::string closing =
            c.expected ? std::string("Импортировано ") + c.imported + " из файла " + fixture(c.file) + "\n"
                       : "";
        EXPECT_EQ(narrowToUtf8(log.text()), c.log + closing);
        if (c.expected) {
            EXPECT_EQ(describe(readNodeStore()), c.expected);
            // The old group must be gone: an import replaces the list and does not add to it.
            EXPECT_EQ(readFileBytes(folder.file("data/data.ini")).find("old"), std::string::npos);
        } else {
            EXPECT_EQ(readFileBytes(folder.file("data/data.ini")), kOldStore);
        }
    }
}

TEST(MapImport, ImportedPasswordsAreStoredProtected) {
    TempAppFolder folder;
    StringLogSink log;
    importMapFile(wxString::FromUTF8(fixture("typical.ini")), log);
    const std::string bytes = readFileBytes(folder.file("data/data.ini"));
    // The Cyrillic password is searched for as Windows-1251 bytes; its UTF-8 form could be absent
    // even from a store that holds it in the clear.
    EXPECT_EQ(bytes.find(cp1251("секрет")), std::string::npos);
    EXPECT_EQ(bytes.find("x=y]"), std::string::npos);
    EXPECT_EQ(bytes.find("p w"), std::string::npos);
}

TEST(MapImport, ParsesFromBytesWithTheSameRules) {
    struct Case {
        const char* what;
        const char* bytes;
        bool complete;
        const char* expected;
    };
    // A device is read by position: address, name, login, password, flag, whatever the keys are
    // called ("N[0]" and "L[0]" do as well). A flag of 0 drops the device at once, so a file may
    // end there, but ending earlier inside a device makes the parse incomplete. After a flag of 1,
    // lines are passed over until one starts with "Parent": " Parent[0]=G" has a leading space, so
    // the unit lands in H.
    const Case cases[] = {
        {"no devices at all", "[AreaNodes]\n[GroupNodes]\n[DevNodes]", true, ""},
        {"file ends right after a flag that drops",
         "[AreaNodes]\n[GroupNodes]\n[DevNodes]\nIP[0]=1\nName[0]=a\nLogin[0]=l\nP[0]=p\nE[0]=0", true, ""},
        {"file ends awaiting the name", "[AreaNodes]\n[GroupNodes]\n[DevNodes]\nIP[0]=1", false, ""},
        {"file ends awaiting the flag",
         "[AreaNodes]\n[GroupNodes]\n[DevNodes]\nIP[0]=1\nName[0]=a\nLogin[0]=l\nP[0]=p", false, ""},
        {"Parent must start the line",
         "[AreaNodes]\n[GroupNodes]\n[DevNodes]\nIP[0]=1\nN[0]=a\nL[0]=l\nP[0]=p\nE[0]=1\n "
         "Parent[0]=G\nParent[0]=H",
         true, "H{a@1 l:p}"},
        {"Name[ anywhere in the line makes a group",
         "[AreaNodes]\n[GroupNodes]\nxName[1]=A\nName=B\n[DevNodes]", true, "A{}"},
        {"section headers must be exact", "[AreaNodes]\n[GroupNodes] \n[GroupNodes]\n[DevNodes]\r\n", true,
         ""},
    };
    for (const Case& c : cases) {
        NodeList list;
        StringLogSink log;
        EXPECT_EQ(parseMapFile(c.bytes, list, log), c.complete) << c.what;
        // After an incomplete parse nothing is expected of the list, so it is compared only on
        // success.
        if (c.complete) {
            EXPECT_EQ(describe(list), c.expected) << c.what;
        }
    }
}

// A value longer than a field of the node store, a file larger than the
// limit or anything but a regular file: the import is refused with the
// file's name and the store stays as it was. Values of devices that are not
// imported do not count.
TEST(MapImport, OversizedOrIrregularMapsAreRefusedAndNamed) {
    // One byte over the limit, and below it exactly the limit, so both sides of the boundary are
    // tried.
    const std::string longValue(kMaxFieldBytes + 1, 'v');
    const std::string fits(kMaxFieldBytes, 'v');
    const auto device = [](const std::string& ip, const std::string& name, const std::string& password,
                           const std::string& flag, const std::string& parent) {
        return "IP[1]=" + ip + "\r\nName[1]=" + name + "\r\nLogin[1]=l\r\nPassword[1]=" + password +
               "\r\nOn[1]=" + flag + "\r\nParent[1]=" + parent + "\r\n";
    };
    const std::string head = "[AreaNodes]\r\n[GroupNodes]\r\nName[1]=G\r\n[DevNodes]\r\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& map)> make;
        const char* refusal; // null: imported
    };
    const Case cases[] = {
        {"a long group name",
         [&](const std::string& m) {
             writeFileBytes(m, "[AreaNodes]\r\n[GroupNodes]\r\nName[1]=" + longValue + "\r\n[DevNodes]\r\n");
         },
         "значение в строке 3 длиннее 4 КиБ"},
        {"a long device name",
         [&](const std::string& m) { writeFileBytes(m, head + device("1.1.1.1", longValue, "p", "1", "G")); },
         "значение в строке 6 длиннее 4 КиБ"},
        {"a long password",
         [&](const std::string& m) { writeFileBytes(m, head + device("1.1.1.1", "D", longValue, "1", "G")); },
         "значение в строке 8 длиннее 4 КиБ"},
        {"a long parent name",
         [&](const std::string& m) { writeFileBytes(m, head + device("1.1.1.1", "D", "p", "1", longValue)); },
         "значение в строке 10 длиннее 4 КиБ"},
        {"a long address after an imported device",
         [&](const std::string& m) {
             // The first device is in order, yet the long address of the second refuses the whole
             // map: nothing is imported in part.
             writeFileBytes(m, head + device("1.1.1.1", "D", "p", "1", "G") +
                                   device(longValue, "E", "p", "1", "G"));
         },
         "значение в строке 11 длиннее 4 КиБ"},
        {"values of exactly the limit",
         [&](const std::string& m) { writeFileBytes(m, head + device(fits, fits, fits, "1", fits)); },
         nullptr},
        {"a long name of a device that is not imported",
         [&](const std::string& m) { writeFileBytes(m, head + device("1.1.1.1", longValue, "p", "0", "G")); },
         nullptr},
        {"larger than 32 MiB",
         [&](const std::string& m) {
             writeFileBytes(m, head);
             // Growing the file sets its size without writing 32 MiB of content; one byte past the
             // limit is enough to be refused.
             std::filesystem::resize_file(m, kMaxNodeFileBytes + 1);
         },
         "файл больше 32 МиБ"},
#ifndef _WIN32
        {"a named pipe", [](const std::string&) {}, "это не обычный файл"},
        {"a link to /dev/zero", [](const std::string& m) { std::filesystem::create_symlink("/dev/zero", m); },
         "это не обычный файл"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder folder;
        writeFileBytes(folder.file("data/data.ini"), kOldStore);
        const std::string map = folder.file("map.ini");
#ifndef _WIN32
        // The pipe is made here and not in the case's own make, because the object must outlive
        // the import to tell whether a reader waited. For the other cases the pointer stays null.
        std::unique_ptr<PipeInPlace> pipe;
        if (std::string(c.what) == "a named pipe")
            pipe = std::make_unique<PipeInPlace>(map);
#endif
        c.make(map);
        StringLogSink log;
        const bool imported = importMapFile(wxString::FromUTF8(map), log);
#ifndef _WIN32
        if (pipe) {
            // Opening a named pipe for reading normally blocks until a writer comes, so an import
            // that opens it plainly would hang.
            EXPECT_FALSE(pipe->readerWaited()) << "the import waited for a writer";
        }
#endif
        EXPECT_EQ(imported, c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_EQ(narrowToUtf8(log.text()), "Карта " + map + " не импортирована: " + c.refusal + "\n");
            EXPECT_EQ(readFileBytes(folder.file("data/data.ini")), kOldStore);
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix; the counts after it are covered by the fixtures test.
            EXPECT_EQ(narrowToUtf8(log.text()).rfind("Импортировано ", 0), 0u) << narrowToUtf8(log.text());
            EXPECT_NE(readFileBytes(folder.file("data/data.ini")), kOldStore);
        }
    }
}
