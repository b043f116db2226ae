/* The chunk storages that every channel and process share, one global
 * segment per chunk size: a spin-locked free list of 32 chunks, each with the
 * mask of the receivers that still hold it. */
#ifndef IPCPEER_CHUNK_STORAGE_H
#define IPCPEER_CHUNK_STORAGE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Takes a free chunk for a message of `length` bytes, marks it held by
 * `receivers` and returns its payload, or null when none is free. */
uint8_t* ChunkAcquire(size_t length, uint32_t receivers, int32_t* chunk_id);

/* The payload of chunk `chunk_id` for a message of `length` bytes, or null
 * for an id or length that the storage cannot hold. */
uint8_t* ChunkFind(int32_t chunk_id, size_t length);

/* A receiver is done with the chunk: drops its bit and the receivers that
 * left since (`connected` is the mask read at receipt); the last one frees it. */
void ChunkRecycle(int32_t chunk_id, size_t length, uint32_t connected, uint32_t receiver_bit);

/* Returns a chunk to the free list at once, whoever still holds it (a sender
 * whose push failed, or a forced write over the fragment naming it). */
void ChunkFree(int32_t chunk_id, size_t length);

#endif
