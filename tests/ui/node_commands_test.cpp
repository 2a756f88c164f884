// The node commands of the main window on real windows: adding through the
// dialog, deleting a row, importing a map file.
#include <algorithm>
#include <memory>

#include <wx/dataview.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/paths.h"
#include "nodes/add_node_dialog.h"
#include "nodes/node_store.h"
#include "tests/nodes/node_text.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tests/support/user_input.h"
#include "ui/main_frame.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

enum class Finish { button, enter, cancel };

/// A message box a command showed, as "caption: message".
std::string describeBox(wxMessageDialog* box) {
    return (box->GetCaption() + wxS(": ") + box->GetMessage()).utf8_string();
}

struct Frame {
    MainFrame* frame;
    Frame() : frame(new MainFrame(wxS("CaldrisSync"))) {
        frame->SetSize(800, 600);
        showWindow(frame);
    }
    ~Frame() { destroyWindow(frame); }
    treeGroupList& tree() { return *frame->nodeTree; }
    void importMap() { chooseMenuItem(frame, "Файл", "Импорт карты Dravina"); }
    wxDataViewCtrl* view() { return tree().GetDataView(); }
    /// Opens a group row and waits until its unit rows are laid out.
    void expand(wxTreeListItem group) {
        tree().Expand(group);
        waitFor("the group's rows to be shown", [&] {
            for (wxTreeListItem u = tree().GetFirstChild(group); u.IsOk(); u = tree().GetNextSibling(u))
                if (view()->GetItemRect(wxDataViewItem(u.GetID())).IsEmpty())
                    return false;
            return true;
        });
    }

    /// Adds a unit as a user does: presses "Добавить узлы", types into the
    /// real dialog's entries, ends it with `finish` (its OK button, Enter in
    /// the password entry, or its Cancel button) and answers a message box
    /// that follows with OK. Returns that box as "caption: message", or "".
    std::string add(const char* ip, const char* name, const char* login, const char* password,
                    Finish finish = Finish::button) {
        std::string box;
        int dialogs = 0;
        reopened.clear();
        {
            LiveDialogs live([&](wxDialog* dialog) {
                ++dialogs;
                auto* add = dynamic_cast<AddNodeDlg*>(dialog);
                if (add && dialogs > 1) {
                    // Asked again after a refusal: what it shows, and where
                    // the keyboard is once it has taken it; then cancelled.
                    waitFor("the add dialog to give an entry the focus", [&] {
                        return add->ipEntry->HasFocus() || add->nameEntry->HasFocus() ||
                               add->loginEntry->HasFocus() || add->passwordEntry->HasFocus();
                    });
                    for (wxTextCtrl* entry :
                         {add->ipEntry, add->nameEntry, add->loginEntry, add->passwordEntry})
                        reopened += (reopened.empty() ? "" : "|") + entry->GetValue().utf8_string() +
                                    (entry->HasFocus() ? "<" : "");
                    clickButton(add, "Отменить");
                } else if (add) {
                    EXPECT_EQ(add->GetTitle(), u8("Новый узел"));
                    add->ipEntry->SetValue(u8(ip));
                    add->nameEntry->SetValue(u8(name));
                    add->loginEntry->SetValue(u8(login));
                    add->passwordEntry->SetValue(u8(password));
                    if (finish == Finish::button)
                        clickButton(add, "Подтвердить");
                    else if (finish == Finish::enter)
                        pressKey(add->passwordEntry, WXK_RETURN);
                    else
                        clickButton(add, "Отменить");
                } else if (auto* message = dynamic_cast<wxMessageDialog*>(dialog)) {
                    EXPECT_TRUE(box.empty()) << "a second message box: " << describeBox(message);
                    box = describeBox(message);
                    clickButton(message, "ОК");
                } else {
                    ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
                }
            });
            clickOn(frame->addNodesButton);
            waitFor("the add command to end", [&] { return live.done(); });
        }
        EXPECT_GE(dialogs, 1) << "the add dialog did not open";
        return box;
    }
    /// The add dialog that opened again after a refusal, as "ip|name|login|password"
    /// with a '<' after the entry that has the focus; "" when none did.
    std::string reopened;
    /// The middle of a row's IP cell, in the tree's view.
    wxPoint rowPoint(wxTreeListItem item) {
        const wxRect cell = view()->GetItemRect(wxDataViewItem(item.GetID()), view()->GetColumn(1));
        return cell.GetPosition() + cell.GetSize() / 2;
    }
    /// Selects a row with a click on its name (clear of its check box).
    void select(wxTreeListItem item) {
        const wxRect cell = view()->GetItemRect(wxDataViewItem(item.GetID()), view()->GetColumn(0));
        clickAt(view(), wxPoint(cell.GetRight() - cell.width / 4, cell.y + cell.height / 2));
        EXPECT_EQ(tree().GetSelection(), item) << "the click did not select the row";
    }
    // Rows as "group[unit,unit] group[]", with a '*' after each checked row.
    std::string rows() {
        std::string out;
        for (wxTreeListItem g = tree().GetFirstChild(tree().GetRootItem()); g.IsOk();
             g = tree().GetNextSibling(g)) {
            if (!out.empty())
                out += " ";
            out += tree().GetItemText(g).utf8_string() + mark(g) + "[";
            for (wxTreeListItem u = tree().GetFirstChild(g); u.IsOk(); u = tree().GetNextSibling(u)) {
                out += tree().GetItemText(u).utf8_string() + "@" + tree().GetItemText(u, 1).utf8_string() +
                       mark(u);
                if (tree().GetNextSibling(u).IsOk())
                    out += ",";
            }
            out += "]";
        }
        return out;
    }
    std::string mark(wxTreeListItem item) {
        return tree().GetCheckedState(item) == wxCHK_UNCHECKED ? "" : "*";
    }
    wxTreeListItem unitRow(int group, int index) {
        wxTreeListItem g = tree().GetFirstChild(tree().GetRootItem());
        for (int i = 0; i < group; ++i)
            g = tree().GetNextSibling(g);
        wxTreeListItem u = tree().GetFirstChild(g);
        for (int i = 0; i < index; ++i)
            u = tree().GetNextSibling(u);
        return u;
    }
};

// For its scope, file permissions hold for this thread even as root: the
// capabilities that pass them are taken out of the effective set.
class FilePermissionsHold {
public:
    FilePermissionsHold() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~FilePermissionsHold() { ::syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

std::string fixture(const char* name) {
    return std::string(CALDRIS_NODES_FIXTURES) + "/" + name;
}

} // namespace

TEST(AddNodeDialog, HasItsLayoutAndMasksThePassword) {
    TempAppFolder folder;
    auto* parent = new wxFrame(nullptr, wxID_ANY, wxS("parent"));
    {
        AddNodeDlg dlg(parent);
        EXPECT_EQ(dlg.GetTitle(), u8("Новый узел"));
        // Its content area holds its rows and buttons whole (a window
        // manager's frame comes on top; gui_under_window_manager checks it).
        const wxSize needed = dlg.GetSizer()->GetMinSize();
        EXPECT_GE(dlg.GetClientSize().x, std::max(400, needed.x));
        EXPECT_GE(dlg.GetClientSize().y, std::max(200, needed.y));
        EXPECT_EQ(dlg.GetName(), wxS("dialog"));
        for (wxTextCtrl* entry : {dlg.ipEntry, dlg.nameEntry, dlg.loginEntry, dlg.passwordEntry}) {
            EXPECT_EQ(entry->GetName(), wxS("text"));
            EXPECT_TRUE(entry->GetValue().empty());
        }
        EXPECT_TRUE(dlg.passwordEntry->HasFlag(wxTE_PASSWORD));
        EXPECT_FALSE(dlg.ipEntry->HasFlag(wxTE_PASSWORD));
        auto* ok = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
        auto* cancel = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_CANCEL));
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->GetLabel(), u8("Подтвердить"));
        EXPECT_EQ(cancel->GetLabel(), u8("Отменить"));
        dlg.ipEntry->SetValue(wxS(" 10.0.0.1 "));
        dlg.nameEntry->SetValue(u8("Котёл"));
        dlg.loginEntry->SetValue(wxS("admin"));
        dlg.passwordEntry->SetValue(u8("пароль"));
        const NodeParams node = dlg.getNode();
        EXPECT_EQ(node.ip, " 10.0.0.1 ");
        EXPECT_EQ(node.name, cp1251("Котёл"));
        EXPECT_EQ(node.password, cp1251("пароль"));
        EXPECT_TRUE(node.unitTime.empty() && node.checkTime.empty() && node.timeDiff.empty());
    }
    destroyWindow(parent);
}

TEST(NodeCommands, AddedUnitsGoIntoTheirGroupAndSurviveARestart) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("10.0.0.9", "Imported", "l", "")}}});
    {
        Frame f;
        const wxTreeListItem groupG = f.tree().GetFirstChild(f.tree().GetRootItem());
        f.expand(groupG);
        clickCheckBox(&f.tree(), f.unitRow(0, 0));
        EXPECT_EQ(f.add("10.0.0.1", "Котёл", "admin", "секрет"), "");
        EXPECT_EQ(f.rows(), "G*[Imported@10.0.0.9*] Добавленные узлы[Котёл@10.0.0.1]")
            << "the ticks stay after an add";
        EXPECT_TRUE(f.tree().IsExpanded(f.tree().GetFirstChild(f.tree().GetRootItem())))
            << "an open group stays open";
        EXPECT_EQ(f.add("10.0.0.2", "B", "admin", "", Finish::enter), "")
            << "Enter in the last entry confirms";
        EXPECT_EQ(f.rows(), "G*[Imported@10.0.0.9*] Добавленные узлы[Котёл@10.0.0.1,B@10.0.0.2]");
        EXPECT_EQ(readFileBytes(folder.file("data/data.ini")).find(cp1251("секрет")), std::string::npos);
    }
    Frame restarted;
    EXPECT_EQ(restarted.rows(), "G[Imported@10.0.0.9] Добавленные узлы[Котёл@10.0.0.1,B@10.0.0.2]");
    EXPECT_EQ(restarted.tree().groups.at(1).nodes.at(0).password, cp1251("секрет"));
}

TEST(NodeCommands, APastedLineBreakEndsAnEntrysTextAndTheStoreReadsBackWhole) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("10.0.0.9", "Imported", "l", "")}}});
    {
        Frame f;
        EXPECT_EQ(f.add("10.0.0.1\n[GroupNode]", "Котёл\r\nвторая строка", "admin\n", "секрет\nx"), "");
        EXPECT_EQ(f.rows(), "G[Imported@10.0.0.9] Добавленные узлы[Котёл@10.0.0.1]");
    }
    Frame restarted;
    EXPECT_EQ(restarted.rows(), "G[Imported@10.0.0.9] Добавленные узлы[Котёл@10.0.0.1]");
    EXPECT_EQ(describe(restarted.tree().groups),
              "G{Imported@10.0.0.9 l:} Добавленные узлы{Котёл@10.0.0.1 admin:секрет}");
}

TEST(NodeCommands, AStoreThatCouldNotBeReadIsNotReplacedByASave) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("10.0.0.9", "Imported", "l", "p")}}});
    const std::string store = folder.file("data/data.ini");
    const std::string before = readFileBytes(store);
    ::chmod(store.c_str(), 0);
    std::unique_ptr<Frame> f;
    {
        const FilePermissionsHold hold;
        f = std::make_unique<Frame>();
    }
    ::chmod(store.c_str(), 0600);
    EXPECT_TRUE(f->tree().groups.empty());
    EXPECT_EQ(f->add("10.0.0.1", "A", "l", ""), "");
    EXPECT_EQ(f->rows(), "Добавленные узлы[A@10.0.0.1]");
    EXPECT_EQ(readFileBytes(store), before) << "the units of the unreadable file are kept";
}

TEST(NodeCommands, RefusedAddsShowTheirMessage) {
    struct Case {
        const char* what;
        const char *ip, *name, *login;
        const char* message; // null: accepted
        const char* caption;
        bool saved;           // whether the refusal still rebuilds and saves
        const char* reopened; // the add dialog asked again: what it holds, '<' after the focused entry
    };
    const Case cases[] = {
        {"empty ip", "", "A", "l", "Одно из полей не заполненно!", "Внимание!", false, "<|A|l|p"},
        {"empty name", "10.0.0.1", "", "l", "Одно из полей не заполненно!", "Внимание!", false,
         "10.0.0.1|<|l|p"},
        {"empty login", "10.0.0.1", "A", "", "Одно из полей не заполненно!", "Внимание!", false,
         "10.0.0.1|A|<|p"},
        {"duplicate", "10.0.0.9", "Imported", "x", "Узел с таким названием и IP уже существует!", "Внимание",
         true, "10.0.0.9|Imported<|x|p"},
        {"duplicate with a bad address", "bad", "Odd", "x", "Узел с таким названием и IP уже существует!",
         "Внимание", true, "bad|Odd<|x|p"},
        {"three numbers", "10.0.0", "A", "l", "Введено неверное IP!", "Внимание", true, "10.0.0<|A|l|p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempAppFolder folder;
        writeNodeStore(
            {GroupParams{"G", {unit("10.0.0.9", "Imported", "l", ""), unit("bad", "Odd", "l", "")}}});
        const std::string before = readFileBytes(folder.file("data/data.ini"));
        Frame f;
        f.tree().CheckItem(f.unitRow(0, 0), wxCHK_CHECKED);
        // Tell a save apart from none: the file is removed, a save makes it again.
        std::remove(folder.file("data/data.ini").c_str());
        EXPECT_EQ(f.add(c.ip, c.name, c.login, "p"), std::string(c.caption) + ": " + c.message);
        EXPECT_EQ(f.reopened, c.reopened) << "the dialog opens again with what was typed";
        EXPECT_EQ(describe(f.tree().groups), "G{Imported@10.0.0.9 l:, Odd@bad l:}");
        // The tick stays (a rebuild shows the group's box as its units have them).
        EXPECT_EQ(f.rows(), c.saved ? "G*[Imported@10.0.0.9*,Odd@bad]" : "G[Imported@10.0.0.9*,Odd@bad]");
        EXPECT_EQ(fileExists(folder.file("data/data.ini")), c.saved);
        if (c.saved) {
            EXPECT_EQ(describe(readNodeStore()), "G{Imported@10.0.0.9 l:, Odd@bad l:}");
        }
    }
}

TEST(NodeCommands, CancelledAddChangesNothing) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("10.0.0.9", "Imported", "l", "")}}});
    Frame f;
    f.tree().CheckItem(f.unitRow(0, 0), wxCHK_CHECKED);
    EXPECT_EQ(f.add("10.0.0.1", "A", "l", "p", Finish::cancel), "");
    EXPECT_EQ(f.rows(), "G[Imported@10.0.0.9*]");
    EXPECT_EQ(describe(readNodeStore()), "G{Imported@10.0.0.9 l:}");
}

TEST(NodeCommands, EnterOnAUnitAsksToDeleteItAndEnterOnAGroupDoesNothing) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}},
                    GroupParams{"H", {unit("1", "A", "x", "")}},
                    GroupParams{"I", {unit("3", "C", "l", "")}}});
    Frame f;
    const wxTreeListItem groupG = f.tree().GetFirstChild(f.tree().GetRootItem());
    f.expand(groupG);
    clickCheckBox(&f.tree(), f.unitRow(0, 1));
    // A group row: nothing is asked, nothing changes, no box is ticked.
    f.select(groupG);
    pressKey(f.view(), WXK_RETURN);
    EXPECT_EQ(f.rows(), "G*[A@1,B@2*] H[A@1] I[C@3]");
    // A unit row, cancelled: nothing changes, the boxes stay.
    f.select(f.unitRow(0, 0));
    {
        wxTEST_DIALOG(pressKey(f.view(), WXK_RETURN),
                      ExpectMessage("Удалить узел?", "Удаление узла", wxOK | wxCANCEL, wxID_CANCEL, f.frame));
    }
    EXPECT_EQ(f.rows(), "G*[A@1,B@2*] H[A@1] I[C@3]");
    // Confirmed: both units A@1 go, and the group H with its last unit; the
    // tick of B stays.
    {
        wxTEST_DIALOG(pressKey(f.view(), WXK_RETURN),
                      ExpectMessage("Удалить узел?", "Удаление узла", wxOK | wxCANCEL, wxID_OK, f.frame));
    }
    EXPECT_EQ(f.rows(), "G*[B@2*] I[C@3]");
    EXPECT_EQ(describe(readNodeStore()), "G{B@2 l:} I{C@3 l:}");
}

TEST(NodeCommands, DoubleClickOnAUnitAsksInRussianAndDeletesItOnOK) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}}});
    Frame f;
    const wxTreeListItem groupG = f.tree().GetFirstChild(f.tree().GetRootItem());
    f.expand(groupG);
    // A double click on a group row only opens or closes it.
    clickAt(f.view(), f.rowPoint(groupG), 2);
    EXPECT_EQ(f.rows(), "G[A@1,B@2]");

    f.expand(groupG);
    std::vector<std::string> labels;
    std::string box;
    {
        LiveDialogs live([&](wxDialog* dialog) {
            auto* question = dynamic_cast<wxMessageDialog*>(dialog);
            ASSERT_NE(question, nullptr);
            box = describeBox(question);
            EXPECT_EQ(question->GetParent(), f.frame);
            for (const ShownButton& button : shownButtons(question))
                labels.push_back(button.label);
            clickButton(question, "ОК");
        });
        clickAt(f.view(), f.rowPoint(f.unitRow(0, 1)), 2);
        waitFor("the question to be answered", [&] { return live.done(); });
    }
    EXPECT_EQ(box, "Удаление узла: Удалить узел?");
    // The buttons as drawn, in Russian whatever the machine's language.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"ОК", "Отмена"}));
    EXPECT_EQ(f.rows(), "G[A@1]");
    EXPECT_EQ(describe(readNodeStore()), "G{A@1 l:}");
}

// A quick double click on a unit's check box only toggles it, twice; and in
// the question that deleting asks, Enter keeps the unit (Отмена is the
// default button).
TEST(NodeCommands, ADoubleClickOnABoxOnlyTogglesItAndEnterInTheQuestionKeepsTheUnit) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}}});
    Frame f;
    const wxTreeListItem groupG = f.tree().GetFirstChild(f.tree().GetRootItem());
    f.expand(groupG);
    const wxTreeListItem rowB = f.unitRow(0, 1);
    const wxRect cell = f.view()->GetItemRect(wxDataViewItem(rowB.GetID()), f.view()->GetColumn(0));
    const wxPoint box(cell.x + 8, cell.y + cell.height / 2);
    clickAt(f.view()->GetMainWindow(), box, 2); // a question here fails the test
    EXPECT_EQ(f.rows(), "G[A@1,B@2]") << "the two clicks tick and clear the box";
    clickAt(f.view()->GetMainWindow(), box);
    EXPECT_EQ(f.rows(), "G*[A@1,B@2*]");

    long style = 0;
    {
        LiveDialogs live([&](wxDialog* dialog) {
            if (auto* question = dynamic_cast<wxMessageDialog*>(dialog))
                style = question->GetMessageDialogStyle();
            pointAt(dialog);
            pressKeyHere(WXK_RETURN);
        });
        f.select(f.unitRow(0, 0));
        pressKey(f.view(), WXK_RETURN);
        waitFor("the question to be answered", [&] { return live.done(); });
    }
    EXPECT_TRUE(style & wxCANCEL_DEFAULT);
    EXPECT_EQ(f.rows(), "G*[A@1,B@2*]") << "Enter in the question deletes nothing";
    EXPECT_EQ(describe(readNodeStore()), "G{A@1 l:, B@2 l:}");
}

// One Enter asks one question, however the row was reached (here after
// its box was ticked with Space); after each delete the keyboard goes on
// from the row that took the deleted one's place: Space ticks it, Enter
// asks to delete it, and past the last unit of a group, the next group.
TEST(NodeCommands, OneEnterAsksOnceAndTheKeyboardGoesOnFromTheNextRow) {
    TempAppFolder folder;
    writeNodeStore(
        {GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", ""), unit("3", "C", "l", "")}},
         GroupParams{"H", {unit("4", "D", "l", "")}}});
    Frame f;
    f.expand(f.tree().GetFirstChild(f.tree().GetRootItem()));
    f.select(f.unitRow(0, 0));
    pressKey(f.view(), WXK_SPACE);
    ASSERT_EQ(f.rows(), "G*[A@1*,B@2,C@3] H[D@4]");

    // Each question answered OK; the keys go where the focus is.
    const auto deleteHere = [&] {
        int questions = 0;
        {
            LiveDialogs live([&](wxDialog* dialog) {
                ++questions;
                ASSERT_NE(dynamic_cast<wxMessageDialog*>(dialog), nullptr);
                clickButton(dialog, "ОК");
            });
            pressKeyHere(WXK_RETURN);
            waitFor("the question to be answered", [&] { return live.done(); });
        }
        return questions;
    };
    EXPECT_EQ(deleteHere(), 1) << "one Enter, one question";
    EXPECT_EQ(f.rows(), "G[B@2,C@3] H[D@4]");
    EXPECT_EQ(describe(readNodeStore()), "G{B@2 l:, C@3 l:} H{D@4 l:}");
    waitFor("the tree to have the keyboard again", [&] { return hasKeyboardFocus(f.view()); });
    EXPECT_EQ(f.tree().GetSelection(), f.unitRow(0, 0)) << "B, where A was, is selected";

    pressKeyHere(WXK_SPACE);
    EXPECT_EQ(f.rows(), "G*[B@2*,C@3] H[D@4]") << "Space ticks the row after the deleted one";
    pressKeyHere(WXK_DOWN);
    EXPECT_EQ(deleteHere(), 1);
    EXPECT_EQ(f.rows(), "G*[B@2*] H[D@4]");
    // C was the last of its group: the next row is the group H.
    EXPECT_EQ(f.tree().GetSelection(),
              f.tree().GetNextSibling(f.tree().GetFirstChild(f.tree().GetRootItem())));
    EXPECT_EQ(describe(readNodeStore()), "G{B@2 l:} H{D@4 l:}");
}

// The question deletes the unit it was asked for, even when the rows were
// built anew while it waited for its answer.
TEST(NodeCommands, TheQuestionDeletesTheUnitItAskedAboutWhateverHappenedToTheRows) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}}});
    Frame f;
    const wxTreeListItem groupG = f.tree().GetFirstChild(f.tree().GetRootItem());
    f.expand(groupG);
    {
        LiveDialogs live([&](wxDialog* dialog) {
            f.tree().rebuildTree();
            clickButton(dialog, "ОК");
        });
        clickAt(f.view(), f.rowPoint(f.unitRow(0, 1)), 2);
        waitFor("the question to be answered", [&] { return live.done(); });
    }
    EXPECT_EQ(f.rows(), "G[A@1]");
    EXPECT_EQ(describe(readNodeStore()), "G{A@1 l:}");
}

// Правка -> "Отметить все узлы" and "Снять все отметки", by the menu and by
// their shortcuts; Ctrl+A in the log pane still selects its text.
TEST(NodeCommands, SelectAllAndNoneTickAndClearEveryUnit) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}},
                    GroupParams{"H", {unit("3", "C", "l", "")}}, GroupParams{"E", {}}});
    Frame f;
    chooseMenuItem(f.frame, "Правка", "Отметить все узлы");
    EXPECT_EQ(f.rows(), "G*[A@1*,B@2*] H*[C@3*] E*[]");
    NodeList checked = f.tree().collectChecked();
    EXPECT_EQ(checked.size(), 3u);
    chooseMenuItem(f.frame, "Правка", "Снять все отметки");
    EXPECT_EQ(f.rows(), "G[A@1,B@2] H[C@3] E[]");
    EXPECT_TRUE(f.tree().collectChecked().empty());

    pressKey(f.view(), 'A', wxMOD_CONTROL);
    EXPECT_EQ(f.rows(), "G*[A@1*,B@2*] H*[C@3*] E*[]");
    pressKey(f.view(), 'A', wxMOD_CONTROL | wxMOD_SHIFT);
    EXPECT_EQ(f.rows(), "G[A@1,B@2] H[C@3] E[]");

    f.frame->logText->AppendText(wxS("line\n"));
    pressKey(f.frame->logText, 'A', wxMOD_CONTROL);
    long from = 0, to = 0;
    f.frame->logText->GetSelection(&from, &to);
    EXPECT_EQ(to - from, f.frame->logText->GetLastPosition());
    EXPECT_EQ(f.rows(), "G[A@1,B@2] H[C@3] E[]");
}

TEST(NodeCommands, ImportReplacesTheListAndTheTreeShowsIt) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{cp1251("Добавленные узлы"), {unit("1.1.1.1", "Hand", "l", "")}}});
    Frame f;
    f.frame->chooseMapFile = [&](wxWindow* parent, wxString& path) {
        EXPECT_EQ(parent, f.frame);
        path = wxString::FromUTF8(fixture("typical.ini"));
        return true;
    };
    f.tree().CheckItem(f.unitRow(0, 0), wxCHK_CHECKED);
    f.importMap();
    EXPECT_EQ(f.frame->mapFilePath, wxString::FromUTF8(fixture("typical.ini")));
    EXPECT_NE(f.frame->logText->GetValue().Find(wxString::FromUTF8(
                  "Импортировано групп: 4, узлов: 4 из файла " + fixture("typical.ini") + "\n")),
              wxNOT_FOUND)
        << f.frame->logText->GetValue().utf8_string();
    EXPECT_EQ(f.rows(), "Котельная[Котёл 1@10.0.0.1,Котёл 2@10.0.0.3] Пустая[] Насосная[Насос@10.0.0.2] "
                        "Новая[Без группы@host.local]");
    EXPECT_EQ(f.tree().groups.at(0).nodes.at(0).password, cp1251("секрет"));

    // A file that is not a map: the message, and the tree reloaded from the
    // unchanged file (boxes cleared).
    f.tree().CheckItem(f.unitRow(0, 0), wxCHK_CHECKED);
    f.frame->chooseMapFile = [&](wxWindow*, wxString& path) {
        path = wxString::FromUTF8(fixture("bom.ini"));
        return true;
    };
    f.importMap();
    EXPECT_NE(f.frame->logText->GetValue().Find(u8("Неверный файл!\n")), wxNOT_FOUND);
    EXPECT_EQ(f.rows(), "Котельная[Котёл 1@10.0.0.1,Котёл 2@10.0.0.3] Пустая[] Насосная[Насос@10.0.0.2] "
                        "Новая[Без группы@host.local]");

    // Cancelled: the tree stays exactly as it was, boxes included.
    f.tree().CheckItem(f.unitRow(2, 0), wxCHK_CHECKED);
    int asked = 0;
    f.frame->chooseMapFile = [&](wxWindow*, wxString&) {
        ++asked;
        return false;
    };
    f.importMap();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.rows(), "Котельная[Котёл 1@10.0.0.1,Котёл 2@10.0.0.3] Пустая[] Насосная[Насос@10.0.0.2*] "
                        "Новая[Без группы@host.local]");
}

// The real file chooser, as a user meets it: its settings and buttons, Cancel
// changing nothing, and a map chosen in a folder and under a name in Cyrillic
// by typing (pasting) its path into the chooser's location entry.
TEST(NodeCommands, ImportThroughTheFileChooser) {
    TempAppFolder folder;
    writeNodeStore({GroupParams{"G", {unit("1", "A", "l", "")}}});
    const std::string map = folder.path() + "/Карты объектов/карта север.ini";
    writeFileBytes(map, readFileBytes(fixture("typical.ini")));
    Frame f;
    f.tree().CheckItem(f.unitRow(0, 0), wxCHK_CHECKED);

    std::vector<std::string> labels;
    {
        LiveDialogs live([&](wxDialog* dialog) {
            auto* chooser = dynamic_cast<wxFileDialog*>(dialog);
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->GetParent(), f.frame);
            EXPECT_EQ(chooser->GetMessage(), u8("Выберите файл конфигурации"));
            EXPECT_EQ(chooser->GetWildcard(), u8("INI файлы (*.ini)|*.ini"));
            EXPECT_EQ(chooser->GetWindowStyle() & (wxFD_OPEN | wxFD_SAVE | wxFD_FILE_MUST_EXIST), 0x11);
            EXPECT_EQ(chooser->GetDirectory(), wxString::FromUTF8(narrowToUtf8(appFolder())));
            for (const ShownButton& button : shownButtons(chooser))
                labels.push_back(button.label);
            clickButton(chooser, "Отмена");
        });
        chooseMenuItem(f.frame, "Файл", "Импорт карты Dravina");
        waitFor("the file chooser to close", [&] { return live.done(); });
    }
    // Its own buttons in Russian (the chooser's column headers are GTK's own
    // texts, in the machine's language).
    const auto shows = [&](const char* label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    EXPECT_TRUE(shows("Открыть") && shows("Отмена"));
    EXPECT_FALSE(shows("Open") || shows("Cancel"));
    EXPECT_TRUE(f.frame->mapFilePath.empty());
    EXPECT_EQ(f.rows(), "G[A@1*]");

    {
        LiveDialogs live([&](wxDialog* dialog) {
            pointAt(dialog);
            pressKeyHere('L', wxMOD_CONTROL); // the location entry
            pasteText(map);
            pressKeyHere(WXK_RETURN);
        });
        chooseMenuItem(f.frame, "Файл", "Импорт карты Dravina");
        waitFor("the file chooser to close", [&] { return live.done(); });
    }
    EXPECT_EQ(f.frame->mapFilePath.utf8_string(), map);
    EXPECT_EQ(f.rows(), "Котельная[Котёл 1@10.0.0.1,Котёл 2@10.0.0.3] Пустая[] Насосная[Насос@10.0.0.2] "
                        "Новая[Без группы@host.local]");
    EXPECT_EQ(describe(readNodeStore()).substr(0, 30), describe(f.tree().groups).substr(0, 30));
}

TEST(NodeCommands, UnitWithAnUnreadablePasswordIsListedAndReported) {
    TempAppFolder folder;
    writeFileBytes(folder.file("data/data.ini"),
                   "[GroupNode]\r\nG\r\n10.0.0.5\r\nLost\r\nl\r\n{enc:lx1}"
                   "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
                   "\r\n\r\n\r\n\r\n");
    Frame f;
    EXPECT_EQ(f.rows(), "G[Lost@10.0.0.5]");
    EXPECT_NE(
        f.frame->logText->GetValue().Find(u8("Не удаётся прочитать сохранённый пароль узла Lost (10.0.0.5)")),
        wxNOT_FOUND);
}
