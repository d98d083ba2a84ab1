#include "app/outbox.h"

#include "support/directory.h"

int CountQueuedFiles(const std::string& outboxDirectory) {
    DirSearch search;
    int count = 0;
    for (std::string name = DirFindFirst(outboxDirectory, "*.spl", search); !name.empty();
         name = DirFindNext(search)) {
        if (name.back() != '/') {
            ++count;
        }
    }
    DirFindClose(search);
    return count;
}
