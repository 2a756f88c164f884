#include "tests/unit/support/sim_unit.h"

#include "tests/unit/support/single_requests.h"
#include "tests/unit/unit_fixture.h"
#include "unit/transport.h"

TEST(SimUnit, FormDecodeUndoesTheFormEncoding) {
    EXPECT_EQ(sim::formDecode("json=%7B%22a%22%3A%20%C6%7D+x%zz%4"), "json={\"a\": \xC6} x%zz%4");
    EXPECT_EQ(sim::formDecode(urlEncode("a b&c\n")), "a b&c\n");
}

using SimUnitTest = UnitTestBase;

TEST_F(SimUnitTest, CommandsNeedTheSessionOfAGoodLogin) {
    const NodeParams node = units_.node(0);
    std::string reply;
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"status\":\"error\",\"error\":\"session\"}");

    NodeParams wrong = node;
    wrong.password = "nope";
    ASSERT_TRUE(unitLogin(handle_.get(), wrong, log_));
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"status\":\"error\",\"error\":\"session\"}");

    units_.setClock(0, 1234567890);
    ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply, "{\"systime\":1234567890,\"ntp\":[\"pool.example\"]}");
    EXPECT_EQ(units_.commands(0),
              (std::vector<std::string>{"ntplist", "login", "ntplist", "login", "ntplist"}));
    EXPECT_EQ(units_.requests(0)[1].text,
              "json={\"cmd\":\"login\",\"login\": \"admin\",\"password\":\"nope\"}");
}
