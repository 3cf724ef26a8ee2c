// Companion link: the exchange-file transport (one message per file, written through a staging
// file and a rename, taken whole and deleted). It knows nothing of what the messages mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#define DDI_MODE_OFF 0
#define DDI_MODE_COMPANION 1
#define DDI_MODE_VIEWER 2

// Size of the buffers that requests are taken into; a message keeps its first 10,238 bytes.
#define DDI_BUFFER_SIZE 10240
#define DDI_LAST_REQUEST_SIZE 1024

// Bounds of the outgoing queue: messages beyond either are refused (and logged), not kept.
#define DDI_QUEUE_MAX_MESSAGES 10000
#define DDI_QUEUE_MAX_BYTES (16u << 20)

// State of one end of the link; ready after DDI_init, DDI_set_prefix and DDI_set_mode.
struct ddi_s {
    int32_t resend_pending = 0;
    int32_t mode = 0;
    int32_t debug = 0;
    int32_t wait_count = 0;
    // Set once a pickup failure has been logged, so a stuck file is not logged every poll.
    int32_t pickup_error_logged = 0;
    char last_request[DDI_LAST_REQUEST_SIZE] = {};
    // Messages accepted but not yet handed over, oldest first: one goes out only once the other
    // side has taken the one before, so none is replaced unread.
    std::deque<std::string> outgoing;
    size_t outgoing_bytes = 0;
    int32_t send_error_logged = 0;  // a send that keeps failing is logged once until one succeeds
    uint64_t refused = 0;           // messages refused since the queue was last full
    // Set by DDI_mark_stale_outgoing while the outgoing exchange file holds a message of an earlier run.
    int32_t stale_outgoing = 0;
    std::filesystem::path prefix;
    std::filesystem::path ddo_path;   // companion -> viewer
    std::filesystem::path ddi_path;   // viewer -> companion
    std::filesystem::path tddo_path;  // staging file of the companion side
    std::filesystem::path tddi_path;  // staging file of the viewer side
};

// The one link of this process.
extern ddi_s ddi;

// Clears the flags, the mode, the prefix, last_request and the outgoing queue; the derived paths stay.
void DDI_init(ddi_s* link);
// Stores the prefix and derives the four exchange paths by replacing its extension.
void DDI_set_prefix(ddi_s* link, std::filesystem::path prefix);
void DDI_set_mode(ddi_s* link, int32_t mode);
void DDI_set_debug(ddi_s* link, int32_t flag);
// Called once at start-up, after the mode: a message already in this side's outgoing exchange file
// was left by an earlier run and nobody of this run waits for it, so the first message this run
// sends replaces it (logged) instead of queueing behind it. 1 when such a file was found.
int32_t DDI_mark_stale_outgoing(ddi_s* link);
// Queues one message (its bytes without the terminating zero) and sends what the other side is ready
// for (DDI_flush). 0 accepted; 1 mode off, or the queue is full (logged); 2 invalid mode.
int32_t DDI_dispatch(ddi_s* link, const char* message);
// Sends queued messages in order, each through the staging file and a rename, while the exchange
// file is free (the other side took the previous message) or holds only a stale one. A message that
// cannot be written stays queued; the failure is logged once. Called on every poll. Returns how many
// are still queued.
size_t DDI_flush(ddi_s* link);
// Flushes until the queue is empty or timeoutMs has passed (at exit); logs what is left undelivered.
// Returns how many are still queued.
size_t DDI_drain(ddi_s* link, int32_t timeoutMs);
// Takes one whole incoming message into buffer (at most size - 2 bytes plus a zero; the buffer
// is emptied first) and deletes its file. 0 taken; 1 no message.
int32_t DDI_pickup(ddi_s* link, char* buffer, int32_t size);
// Reads a whole file into a new zero-terminated array (caller frees with delete[]); size receives
// the byte count. Null for a missing, empty or unreadable file.
char* ReadFileToBuffer(const std::filesystem::path& path, uint64_t* size);
// Waits, 1 ms per test, for the companion-to-viewer file to disappear. 0 gone; -1 still there.
int32_t DDI_wait(ddi_s* link, int32_t count);
// Dispatches last_request again without replacing it.
int32_t DDI_resend(ddi_s* link);
// Deletes the four exchange files.
void DDI_clear(ddi_s* link);
