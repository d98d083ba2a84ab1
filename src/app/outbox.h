// The outbox folder "loutbox.fld": messages queued for sending are spool files in it, named
// "*.spl".
#pragma once

#include <string>

// The number of spool files in the outbox folder (0 when the folder does not exist).
int CountQueuedFiles(const std::string& outboxDirectory);
