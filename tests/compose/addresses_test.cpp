// The addresses an answer takes from the sender and reply-to texts of a message.

#include "compose/addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AddressCase {
    const char* name;
    std::string value;
    std::vector<std::string> addresses;
};

TEST(MailboxAddresses, TakeTheAddressOfEachMailbox) {
    const std::vector<AddressCase> cases = {
        {"NameAndAngleAddress", "Ann Berg <ann@example.org>", {"ann@example.org"}},
        {"BareAddress", "ann@example.org", {"ann@example.org"}},
        {"BlanksAround", "  ann@example.org \t", {"ann@example.org"}},
        {"AngleAddressAlone", "<ann@example.org>", {"ann@example.org"}},
        {"CommentAfterAddress", "ann@example.org (Ann Berg)", {"ann@example.org"}},
        {"QuotedNameWithComma", "\"Berg, Ann\" <ann@example.org>", {"ann@example.org"}},
        {"QuotedNameWithAngles", "\"Ann <the gardener>\" <ann@example.org>", {"ann@example.org"}},
        {"CommentWithAngles", "ann@example.org (see <here>)", {"ann@example.org"}},
        {"TwoMailboxes",
         "Ann Berg <ann@example.org>, bob@example.net",
         {"ann@example.org", "bob@example.net"}},
        {"EmptyMailboxesLeftOut",
         "ann@example.org,, ,bob@example.net",
         {"ann@example.org", "bob@example.net"}},
        // Nothing that looks like an address: the text stays for the user to mend, and the
        // queueing refuses it with a message that names it.
        {"NoAddressAtAll", "Library Desk", {"Library Desk"}},
        {"Empty", "", {}},
        {"Blank", "   ", {}},
        {"UnclosedAngle", "Ann <ann@example.org", {"Ann <ann@example.org"}},
    };
    for (const AddressCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(MailboxAddresses(each.value), each.addresses);
    }
}

} // namespace
