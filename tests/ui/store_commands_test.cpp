// The node store as the main window's commands meet it: results written
// onto the right unit, and saves or reads that did not happen told in the
// log pane.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/narrow_text.h"
#include "nodes/node_store.h"
#include "tests/nodes/node_text.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "tests/unit/support/sim_unit.h"
#include "ui/main_frame.h"

namespace {

struct Frame {
    MainFrame* frame;
    Frame() : frame(new MainFrame(wxS("CaldrisSync"))) {
        frame->SetSize(800, 600);
        frame->Centre();
        showWindow(frame);
    }
    ~Frame() { destroyWindow(frame); }
    treeGroupList& tree() { return *frame->nodeTree; }
    wxTreeListItem row(int group, int unit = -1) {
        wxTreeListItem g = tree().GetFirstChild(tree().GetRootItem());
        for (int i = 0; i < group; ++i)
            g = tree().GetNextSibling(g);
        if (unit < 0)
            return g;
        wxTreeListItem u = tree().GetFirstChild(g);
        for (int i = 0; i < unit; ++i)
            u = tree().GetNextSibling(u);
        return u;
    }
    std::string cell(int group, int unit, int column) {
        return tree().GetItemText(row(group, unit), column).utf8_string();
    }
    std::string logText() { return frame->logText->GetValue().utf8_string(); }
};

std::string keyPath(const TempAppFolder& folder) {
    return folder.configFolder() + "/caldrissync/password.key";
}

} // namespace

// Two units of one address that differ by name (and login): the results of
// the ticked one land on it alone, and the other keeps its record.
TEST(StoreCommands, CheckResultsGoToTheUnitOfTheSameNameAndAddress) {
    TempAppFolder folder;
    sim::SimUnits units(1);
    NodeParams first = units.node(0);
    first.name = cp1251("Шкаф-1");
    first.login = "first";
    first.password = "one";
    NodeParams second = units.node(0);
    second.name = cp1251("Шкаф-2");
    ASSERT_EQ(first.ip, second.ip);
    ASSERT_TRUE(writeNodeStore({GroupParams{cp1251("Цех"), {first, second}}}));

    Frame f;
    f.tree().CheckItem(f.row(0, 1), wxCHK_CHECKED);
    f.tree().CheckItem(f.row(0), wxCHK_UNDETERMINED);
    clickOn(f.frame->checkButton);

    EXPECT_EQ(units.commands(0), (std::vector<std::string>{"login", "ntplist"}));
    EXPECT_EQ(f.cell(0, 0, 0), "Шкаф-1");
    EXPECT_EQ(f.cell(0, 0, 2), "") << "Шкаф-1 was not checked";
    EXPECT_EQ(f.cell(0, 1, 0), "Шкаф-2");
    EXPECT_NE(f.cell(0, 1, 2), "");
    const NodeList saved = readNodeStore();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].nodes.size(), 2u);
    const NodeParams& keptFirst = saved[0].nodes[0];
    EXPECT_EQ(describe({GroupParams{"", {keptFirst}}}), describe({GroupParams{"", {first}}}))
        << "Шкаф-1 keeps its login, password and empty time texts";
    EXPECT_EQ(saved[0].nodes[1].name, second.name);
    EXPECT_EQ(saved[0].nodes[1].login, sim::kLogin);
    EXPECT_FALSE(saved[0].nodes[1].checkTime.empty());
}

// A key that fails its checks: the save is refused (never in the clear) and
// the log pane says so, with the key file and what is wrong with it; a map
// import that cannot be saved says so and the tree keeps the old list.
TEST(StoreCommands, ASaveRefusedForTheKeyIsToldInTheLogPane) {
    TempAppFolder folder;
    sim::SimUnits units(1);
    // Unit 0 with a plain password line (to be protected at the next save),
    // a second unit whose password was protected with the key.
    NodeParams other = units.node(0);
    other.name = "Other";
    ASSERT_TRUE(writeNodeStore({GroupParams{"G", {units.node(0), other}}}));
    const std::string store = folder.file("data/data.ini");
    std::vector<std::string> lines = fileLines(readFileBytes(store));
    lines[5] = sim::kPassword;
    std::string before;
    for (const std::string& line : lines)
        before += line + "\r\n";
    writeFileBytes(store, before);
    ASSERT_EQ(::chmod(keyPath(folder).c_str(), 0644), 0);
    const std::string keyFault =
        "ключ паролей " + keyPath(folder) + " доступен не только владельцу (права 0644, нужны 0600)";

    Frame f;
    EXPECT_NE(f.logText().find("Сохранённые пароли не расшифрованы: " + keyFault + "\n"), std::string::npos)
        << f.logText();
    f.tree().CheckItemRecursively(f.row(0), wxCHK_CHECKED);
    clickOn(f.frame->checkButton);
    EXPECT_EQ(units.commands(0), (std::vector<std::string>{"login", "ntplist"}));
    EXPECT_NE(f.cell(0, 0, 2), "");
    EXPECT_NE(f.logText().find("Список узлов не сохранён в файл " + narrowToUtf8(nodeStorePath()) + ": " +
                               keyFault + "\n"),
              std::string::npos)
        << f.logText();
    EXPECT_EQ(readFileBytes(store), before) << "no password is written in the clear";

    const std::string map = folder.file("map.ini");
    writeFileBytes(map, "[AreaNodes]\r\n[GroupNodes]\r\nName[1]=New\r\n[DevNodes]\r\nIP[1]=10.0.0.7\r\n"
                        "Name[1]=D\r\nLogin[1]=l\r\nPassword[1]=p\r\nOn[1]=1\r\nParent[1]=New\r\n");
    f.frame->chooseMapFile = [&](wxWindow*, wxString& path) {
        path = wxString::FromUTF8(map);
        return true;
    };
    chooseMenuItem(f.frame, "Файл", "Импорт карты Dravina");
    EXPECT_NE(f.logText().find("Карта " + map +
                               " не импортирована: список узлов не сохранён, прежний список оставлен\n"),
              std::string::npos)
        << f.logText();
    EXPECT_EQ(readFileBytes(store), before);
    EXPECT_EQ(f.tree().GetItemText(f.row(0)).utf8_string(), "G") << "the tree shows the list that is kept";
}

// A store that cannot be read whole is told at start and at every save that
// it refuses, and is kept.
TEST(StoreCommands, AStoreTooLargeToReadIsToldAndKept) {
    TempAppFolder folder;
    const std::string store = folder.file("data/data.ini");
    const std::string big = "[GroupNode]\r\n" + std::string(kMaxStoreLineBytes + 1, 'x') + "\r\n";
    writeFileBytes(store, big);
    Frame f;
    EXPECT_FALSE(f.tree().GetFirstChild(f.tree().GetRootItem()).IsOk());
    const std::string read =
        "Список узлов не прочитан из файла " + narrowToUtf8(nodeStorePath()) +
        ": строка 2 длиннее 16 КиБ. Файл не перезаписывается, пока его нельзя прочитать\n";
    EXPECT_NE(f.logText().find(read), std::string::npos) << f.logText();
    EXPECT_FALSE(f.tree().saveNodes());
    EXPECT_NE(f.logText().find("Список узлов не сохранён: файл " + narrowToUtf8(nodeStorePath()) +
                               " не удалось прочитать, и перезапись потеряла бы узлы в нём\n"),
              std::string::npos)
        << f.logText();
    EXPECT_EQ(readFileBytes(store), big);
}

// An oversized settings file is not read, and the log pane names it.
TEST(StoreCommands, ASettingsFileTooLargeToReadIsTold) {
    TempAppFolder folder;
    writeFileBytes(folder.file("data/config.ini"), "Time=07:00:00\r\n" + std::string(9000, 'x') + "\r\n");
    Frame f;
    EXPECT_EQ(f.frame->startTime, "");
    EXPECT_NE(f.logText().find("Файл настроек " + folder.file("data/config.ini") +
                               " не прочитан: файл больше 8 КиБ\n"),
              std::string::npos)
        << f.logText();
}
