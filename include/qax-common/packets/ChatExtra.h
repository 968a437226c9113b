#ifndef QAX_QAXCOMMON_PACKETS_CHATEXTRA_H
#define QAX_QAXCOMMON_PACKETS_CHATEXTRA_H

// Dumps of chat rows that never write a channel password (named by the chat
// definitions with dump-with).

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

// The lines of a channel list: each row (a list) is dumped without its password item.
void ChatDumpChannelRows(LogType type, const char* pfx, const PyRep* value);

// A channel's "util.Row": dumped without the line item under the column "password".
void ChatDumpChannelInfoRow(LogType type, const char* pfx, const PyRep* value);

#endif
