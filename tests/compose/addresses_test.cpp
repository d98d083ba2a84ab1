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
        // Senders as the store keeps them: the opening quote of the name, or the "<" of an
        // address that stood first, is gone.
        {"StoreFormQuotedNameWithComma",
         "Doe, John\" <john.doe@example.com>",
         {"john.doe@example.com"}},
        {"StoreFormAngleAddressAlone", "john.doe@example.com>", {"john.doe@example.com"}},
        {"StoreFormTwoNamesWithCommas",
         "Doe, John\" <john@example.com>, \"Roe, Ann\" <ann@example.org>",
         {"john@example.com", "ann@example.org"}},
        {"StoreFormEscapedQuoteInName",
         "Doe \\\"JD\\\", John\" <john@example.com>",
         {"john@example.com"}},
        {"StoreFormTwoAngleAddresses",
         "john@example.com>, <ann@example.org>",
         {"john@example.com", "ann@example.org"}},
        {"EncodedWordName", "=?UTF-8?Q?Zo=C3=AB_Doe?= <zoe@example.org>", {"zoe@example.org"}},
        {"EncodedWordNameAndComment",
         "zoe@example.org (=?UTF-8?Q?Zo=C3=AB?=)",
         {"zoe@example.org"}},
        {"UnquotedNameWithComma", "Doe, John <john@example.com>", {"john@example.com"}},
        {"ThreeAddressesTypedWithCommas",
         "a@example.net,b@example.net , Cy <c@example.net>",
         {"a@example.net", "b@example.net", "c@example.net"}},
        {"LocalNameStaysWhole", "postmaster", {"postmaster"}},
    };
    for (const AddressCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(MailboxAddresses(each.value), each.addresses);
    }
}

// What the user types into the To entry: every piece is a recipient, local names included, so
// that nothing typed disappears; what cannot be sent to is refused by name when it is used.
TEST(TypedAddresses, KeepEveryPieceTyped) {
    const std::vector<AddressCase> cases = {
        {"OneAddress", "ann@example.org", {"ann@example.org"}},
        {"AddressAndLocalName", "ann@example.org, bob", {"ann@example.org", "bob"}},
        {"LocalNames", "root,postmaster", {"root", "postmaster"}},
        {"NameAndAngleAddress", "Ann Berg <ann@example.org>, cy", {"ann@example.org", "cy"}},
        {"QuotedNameWithComma", "\"Berg, Ann\" <ann@example.org>", {"ann@example.org"}},
        {"CommentLeftOut", "root (the admin)", {"root"}},
        // A name with a comma but without quotes gives its pieces: the user sees them in the
        // list.
        {"UnquotedNameWithComma", "Berg, Ann <ann@example.org>", {"Berg", "ann@example.org"}},
        {"NameWithoutAddressStaysWhole", "Ann Berg", {"Ann Berg"}},
        {"EmptyPiecesLeftOut", " ann@example.org ,, ", {"ann@example.org"}},
        {"Blank", "   ", {}},
    };
    for (const AddressCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(TypedAddresses(each.value), each.addresses);
    }
}

} // namespace
