// Text transforms offered on a shown message: ROT 13 and HTML to plain text.
#pragma once

#include <string>
#include <string_view>

// Replaces every letter A-Z and a-z by the letter 13 places on in its own case, wrapping at
// the end of the alphabet; every other byte stays. Applying it twice gives the text back.
void ApplyRot13(std::string& text);

// Turns an HTML text into plain text with line breaks and tabs. Tags are dropped; some write
// layout first: "<br", "<p" and "</div" write CR LF; a tag whose second character is "h" (in
// lower case) and "<title" write CR LF TAB; "</h" and "</title" write CR LF; "<tr", "<th" and
// "<td" write TAB, and "<tr" then CR LF. A script, from its tag to the end of its end tag, is
// dropped whole. Once a tag or entity has been seen, line breaks of the text are dropped.
//
// Entities: &nbsp; &lt; &gt; &amp; &quot; (any case) write their character. &#N; and &#xH; write
// a blank for 160 and the character for 32-126. Beyond that the output keeps the text's
// encoding: in a text that is valid UTF-8 (as every text taken from a control is) both write
// any other character in UTF-8; in a text that is not (Latin-1 mail), &#xH; writes the byte for
// A1-FF. Other codes, NUL and control characters among them, write nothing. An "&" that does not
// begin an entity ("AT&T", "a & b"), an unknown entity and a reference without digits stay as
// text.
//
// The conversion always succeeds; tags and entities have no length limit.
std::string HtmlToText(std::string_view html);

// Whether a tag is a script tag: "<script" (any case) and at least one more character.
bool IsScriptTag(std::string_view tag);

// Whether a tag is a script end tag: "</script" (any case) and at least one more character.
bool IsScriptEndTag(std::string_view tag);
