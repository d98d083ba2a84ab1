// Splitting one mail text into messages: a MIME multipart digest (parts between boundary lines),
// a plain-text digest (messages introduced by an empty line and Date, From and Subject lines) or
// a single message. The outer header values name the mailing list the messages are filed under.
#pragma once

#include "store/header_parse.h"

#include <string>

// Files every message of the mail text into g_currentThreads, then merges them into
// g_listGroups. The text stays the caller's.
void SplitMailText(const std::string& filePath, YmdDate fileDate, const MailText& text);
