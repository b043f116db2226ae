/* The broadcast queue in a channel's segment: 256 slots of fixed-size
 * fragments that writers in any process append lock-free and up to 32
 * receivers each read at their own pace; a writer that finds its slot unread
 * forces it, disconnecting the receivers that are behind. */
#ifndef IPCPEER_MESSAGE_QUEUE_H
#define IPCPEER_MESSAGE_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#include "tests/tools/ipcpeer/transport_layout.h"

/* Initialises a freshly mapped queue segment once among all processes. */
bool QueueOpen(uint8_t* queue);

uint32_t QueueConnectionMask(uint8_t* queue);

/* Takes the lowest free receiver bit (0 when all 32 are taken) and sets the
 * read cursor to the write cursor. */
uint32_t QueueConnectReceiver(uint8_t* queue, uint32_t* read_cursor);
void QueueDisconnectReceiver(uint8_t* queue, uint32_t receiver_bit);

/* Appends without waiting: tries, and when the slot stays unread, forces. */
bool QueuePush(uint8_t* queue, const Fragment* fragment);

/* The next fragment for this receiver, false when there is none. */
bool QueuePop(uint8_t* queue, uint32_t* read_cursor, uint32_t receiver_bit, Fragment* out);

#endif
