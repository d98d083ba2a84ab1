#include "compose/outbox.h"

std::atomic<OutboxOwner*> g_outboxOwner{nullptr};
std::atomic<bool> g_sendInProgress{false};

bool TryBeginSend() {
    bool expected = false;
    return g_sendInProgress.compare_exchange_strong(expected, true);
}

void EndSend() {
    g_sendInProgress = false;
}
