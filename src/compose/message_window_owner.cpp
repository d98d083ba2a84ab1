/*
 * Defines the main-window pointer message windows use, null until installed.
 */
#include "compose/message_window_owner.h"

MessageWindowOwner* g_messageWindowOwner = nullptr;
