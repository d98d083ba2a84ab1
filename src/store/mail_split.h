// Splitting one mail text into messages: a MIME multipart digest (parts between boundary lines),
// a plain-text digest (messages introduced by an empty line and Date, From and Subject lines in a
// digest that says it is one, or numbered as list managers write them: "Message: N" and the
// message's header block) or a single message, as is a person's mail that forwards or quotes
// mails inline. The outer header values name the mailing list the messages are filed under.
#pragma once

#include "store/header_parse.h"

#include <string>
#include <string_view>

// The boundary of the digests this program saves. A mail text whose header names it is read as
// a digest also when it holds a single message.
inline constexpr std::string_view SavedDigestBoundary = "dWCRPeeLQGUVSVivadeziIRDJRTVQSGFVJORdI";

// Files every message of the mail text into g_currentThreads, then merges them into
// g_listGroups. The text stays the caller's.
void SplitMailText(const std::string& filePath, YmdDate fileDate, const MailText& text);
