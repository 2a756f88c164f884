/*
 * Checks the operations on a node list held in memory: the address rule, lookup by name and
 * address, removal, adding a unit by hand, and the report on passwords that cannot be read. Lists
 * are built with unit() and mostly compared through describe(), so a mismatch shows the whole list
 * in one line. Within the adding, removing and reporting tests the steps work on the list the
 * previous step left, so their order matters.
 */
#include "nodes/node_list.h"

#include <gtest/gtest.h>

#include "tests/nodes/node_text.h"
#include "tests/support/text.h"

TEST(NodeList, DottedAddressFollowsTheScanfRule) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},
        {"999.1.1.1", true},
        {"10.0.0.1abc", true},
        {"10.0.0.1.5", true},
        {" 10. 0.\t0.+1", true},
        {"-1.-2.-3.-4", true},
        {"99999999999999999999.1.1.1", true},
        {"10.0.0", false},
        {"10.0.0.", false},
        {"10..0.0.1", false},
        {"10 .0.0.1", false},
        {"a.b.c.d", false},
        {"", false},
        {"1.2.3.+", false},
        {"1.2.3.- 4", false},
        {"0x1.2.3.4", false},
        {"[GroupNode]", false},
    };
    for (const auto& [ip, ok] : cases)
        EXPECT_EQ(isDottedAddress(ip), ok) << ip;
    // The explicit length of 8 keeps the NUL inside the string. Only "1.2" stands before it, two
    // numbers instead of four.
    EXPECT_FALSE(isDottedAddress(std::string("1.2\0.3.4", 8))) << "the text ends at a NUL";
}

TEST(NodeList, ContainsNodeComparesNameAndAddressExactly) {
    const NodeList list{GroupParams{"G", {unit("10.0.0.1", "A", "l", "p")}}};
    // Login and password differ from the listed unit, yet it is found: they are no part of the
    // key.
    EXPECT_TRUE(containsNode(list, unit("10.0.0.1", "A", "other", "")));
    EXPECT_FALSE(containsNode(list, unit("10.0.0.2", "A", "l", "p")));
    EXPECT_FALSE(containsNode(list, unit("10.0.0.1", "B", "l", "p")));
    EXPECT_FALSE(containsNode(list, unit("10.0.0.1", "a", "l", "p")));
    EXPECT_FALSE(containsNode(list, unit("10.0.0.1 ", "A", "l", "p")));
}

TEST(NodeList, RemoveNodeTakesEveryMatchAndEmptyGroups) {
    NodeList list{GroupParams{"G", {unit("1", "A", "l", ""), unit("2", "B", "l", "")}},
                  GroupParams{"Empty", {}}, GroupParams{"H", {unit("1", "A", "x", "")}},
                  GroupParams{"I", {unit("1", "B", "l", ""), unit("2", "A", "l", "")}}};
    // The key may be a unit of the list itself.
    removeNode(list, list[0].nodes[0]);
    EXPECT_EQ(describe(list), "G{B@2 l:} I{B@1 l:, A@2 l:}");
    removeNode(list, unit("9", "Z", "", ""));
    EXPECT_EQ(describe(list), "G{B@2 l:} I{B@1 l:, A@2 l:}");
}

TEST(NodeList, HandEnteredUnitsGoIntoTheirOwnGroup) {
    const std::string added = addedNodesGroupName();
    EXPECT_EQ(added, cp1251("Добавленные узлы"));
    NodeList list{GroupParams{"G", {unit("10.0.0.9", "Imported", "l", "")}}};
    struct Step {
        NodeParams node;
        AddNodeResult result;
    };
    // The steps share one list: the second is a duplicate only because the first was added. The
    // search for duplicates covers the imported group G too, while new units go into the group for
    // hand-entered ones. The length 4097 is one byte over the limit of 4096.
    const Step steps[] = {
        {unit("10.0.0.1", "A", "l", "p"), AddNodeResult::added},
        {unit("10.0.0.1", "A", "l2", "p2"), AddNodeResult::duplicate},
        {unit("10.0.0.2", "A", "l", ""), AddNodeResult::added},
        {unit("10.0.0.1", "B", "l", "p"), AddNodeResult::added},
        {unit("10.0.0.9", "Imported", "l", ""), AddNodeResult::duplicate},
        {unit("10.0.0", "C", "l", ""), AddNodeResult::badAddress},
        {unit("10.0.0", "A", "l", ""), AddNodeResult::badAddress},
        {unit("1.1", "B", "l", ""), AddNodeResult::badAddress},
        {unit("999.1.1.1", "D", "l", ""), AddNodeResult::added},
        {unit("10.0.0.1abc", "E", "l", ""), AddNodeResult::added},
        // No field longer than the node store takes.
        {unit("10.0.0.3", std::string(4097, 'n'), "l", ""), AddNodeResult::tooLong},
        {unit("10.0.0.3", "F", std::string(4097, 'l'), ""), AddNodeResult::tooLong},
        {unit("10.0.0.3", "F", "l", std::string(4097, 'p')), AddNodeResult::tooLong},
        {unit("10.0.0.3" + std::string(4090, ' '), "F", "l", ""), AddNodeResult::tooLong},
    };
    for (const Step& step : steps)
        EXPECT_EQ(addHandEnteredNode(list, step.node), step.result) << step.node.name << " " << step.node.ip;
    EXPECT_EQ(describe(list), "G{Imported@10.0.0.9 l:} Добавленные узлы{A@10.0.0.1 l:p, A@10.0.0.2 l:, "
                              "B@10.0.0.1 l:p, D@999.1.1.1 l:, E@10.0.0.1abc l:}");
    // A duplicate with a malformed address is a duplicate.
    list.push_back(GroupParams{"X", {unit("bad", "Q", "l", "")}});
    // The address "bad" fails the address rule, so this result shows that the search for
    // duplicates comes before the address check.
    EXPECT_EQ(addHandEnteredNode(list, unit("bad", "Q", "l", "")), AddNodeResult::duplicate);
    // After its last unit went, the group comes back at the end.
    NodeParams last = list[1].nodes[0];
    // Iterates over a copy, because removeNode() changes the vector and drops the whole group
    // along with its last unit.
    for (NodeParams node : std::vector<NodeParams>(list[1].nodes))
        removeNode(list, node);
    EXPECT_EQ(describe(list), "G{Imported@10.0.0.9 l:} X{Q@bad l:}");
    EXPECT_EQ(addHandEnteredNode(list, last), AddNodeResult::added);
    EXPECT_EQ(describe(list), "G{Imported@10.0.0.9 l:} X{Q@bad l:} Добавленные узлы{A@10.0.0.1 l:p}");
}

TEST(NodeList, UnreadablePasswordsAreReported) {
    NodeList list{GroupParams{"G", {unit("1", "ok", "l", "p")}}};
    StringLogSink log;
    reportUnreadablePasswords(list, log);
    EXPECT_EQ(log.text(), "");
    NodeParams lost = unit("10.0.0.5", cp1251("Котёл"), "l", "");
    // An unreadable password is one whose stored text is kept here while the password field stays
    // empty.
    lost.unreadablePassword = "{enc:lx1}AAAA";
    list[0].nodes.push_back(lost);
    reportUnreadablePasswords(list, log);
    EXPECT_EQ(narrowToUtf8(log.text()), "Не удаётся прочитать сохранённый пароль узла Котёл (10.0.0.5): узел "
                                        "не будет синхронизирован, пока пароль не введён заново\n");
    for (int i = 0; i < 20; ++i)
        list[0].nodes.push_back(lost);
    StringLogSink many;
    reportUnreadablePasswords(list, many);
    const std::string text = narrowToUtf8(many.text());
    EXPECT_NE(text.find("Всего узлов с нечитаемым паролем: 21\n"), std::string::npos);
    // The list now has 1 + 20 = 21 such units but gives eleven lines: one is the total, which
    // leaves ten for single units.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}
