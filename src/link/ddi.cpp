// Exchange-file transport: one message per file. A sender queues its messages and hands the oldest
// over (a staging file renamed to the exchange file) once the other side has taken the one before;
// a receiver moves the exchange file aside, reads it and deletes it.
#include "ddi.h"

#include "file-io.h"
#include "flog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

ddi_s ddi;

namespace {

namespace fs = std::filesystem;

// Copies src into a dst of dstSize bytes, cut to dstSize - 1 bytes and always zero-terminated.
void CopyCut(char* dst, size_t dstSize, const char* src) {
    size_t n = strnlen(src, dstSize - 1);
    memmove(dst, src, n);
    dst[n] = 0;
}

// Reads the first min(file size, limit) bytes of a file into a new zero-terminated array.
// fileSize receives the whole file's size. Null when the file cannot be read or is empty, and for
// anything but a regular file: a symbolic link is not followed, so a planted link cannot make this
// side read (and log) a file of its choosing.
char* ReadFileHead(const fs::path& path, uint64_t limit, uint64_t* fileSize) {
    std::string text;
    uint64_t size = 0;
    if (ReadRegularFile(path.c_str(), text, limit, true, &size) != 0 || size == 0) return nullptr;
    // A file that changed its size while read is no whole message.
    if (text.size() != std::min(size, limit)) return nullptr;
    char* data = new (std::nothrow) char[text.size() + 1];
    if (!data) return nullptr;
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    *fileSize = size;
    return data;
}

// Writes a whole message into a staging file that this call creates afresh, so the bytes land in a
// new regular file of our own, never in a link's target. A leftover staging file or a symbolic link
// planted at the name is removed first (the link, not its target); anything else there (a device, a
// directory) is left alone and the send fails. 0 or an errno value.
int WriteStagingFile(const fs::path& staging, const char* data, size_t length) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(staging.c_str(), kFlags, 0644);
    struct stat st {};
    if (fd < 0 && errno == EEXIST && ::lstat(staging.c_str(), &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && ::unlink(staging.c_str()) == 0)
        fd = ::open(staging.c_str(), kFlags, 0644);
    if (fd < 0) return errno;
    int error = WriteAll(fd, data, length);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(staging.c_str());
    return error;
}

// Deletes a file, retrying a few times (another process may still hold it on some systems).
void RemoveWithRetries(const fs::path& path) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        fs::remove(path, ec);
        if (!ec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Logs a pickup failure once until the next clean poll, so a stuck file does not flood the log.
void LogPickupFailure(ddi_s* link, const fs::path& path, const std::string& why) {
    if (link->pickup_error_logged) return;
    link->pickup_error_logged = 1;
    flog("%s:%d: DDI pickup cannot take '%s' (%s)\n", FLOG_HERE, path.c_str(), why.c_str());
}

}  // namespace

void DDI_init(ddi_s* link) {
    link->debug = 0;
    link->wait_count = 0;
    link->resend_pending = 0;
    link->mode = DDI_MODE_OFF;
    link->pickup_error_logged = 0;
    link->send_error_logged = 0;
    link->refused = 0;
    link->stale_outgoing = 0;
    link->outgoing.clear();
    link->outgoing_bytes = 0;
    link->prefix.clear();
    link->last_request[0] = 0;
}

void DDI_set_prefix(ddi_s* link, fs::path prefix) {
    link->prefix = std::move(prefix);
    link->ddo_path = fs::path(link->prefix).replace_extension("ddo");
    link->ddi_path = fs::path(link->prefix).replace_extension("ddi");
    link->tddo_path = fs::path(link->prefix).replace_extension("tddo");
    link->tddi_path = fs::path(link->prefix).replace_extension("tddi");
}

void DDI_set_mode(ddi_s* link, int32_t mode) { link->mode = mode; }

void DDI_set_debug(ddi_s* link, int32_t flag) { link->debug = flag; }

namespace {

// The staging file and its rename target of the side this link is; false for an invalid mode.
bool SendPaths(const ddi_s* link, const fs::path*& staging, const fs::path*& target) {
    if (link->mode == DDI_MODE_COMPANION) {
        staging = &link->tddo_path;
        target = &link->ddo_path;
    } else if (link->mode == DDI_MODE_VIEWER) {
        staging = &link->tddi_path;
        target = &link->ddi_path;
    } else {
        return false;
    }
    return true;
}

// Moves the staging file to the target only while no message waits there: an exchange file the
// other side has not taken yet is never replaced. 0, EEXIST while the target is taken, or an errno.
int MoveIntoPlace(const fs::path& staging, const fs::path& target) {
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without no-replace renames: test first, then rename (only this side creates it).
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return EEXIST;
    return ::rename(staging.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void LogSendFailure(ddi_s* link, const fs::path& path, int error) {
    if (link->send_error_logged) return;
    link->send_error_logged = 1;
    flog("%s:%d: DDI cannot send through '%s' (%s); %zu messages wait\n", FLOG_HERE, path.c_str(), strerror(error),
         link->outgoing.size());
}

}  // namespace

int32_t DDI_mark_stale_outgoing(ddi_s* link) {
    const fs::path* staging;
    const fs::path* target;
    struct stat st {};
    // Only what a rename can replace counts; a directory at the name stays the send failure it is.
    link->stale_outgoing =
        SendPaths(link, staging, target) && ::lstat(target->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    return link->stale_outgoing;
}

int32_t DDI_dispatch(ddi_s* link, const char* message) {
    if (link->mode == DDI_MODE_OFF) return 1;
    if (!message) message = "";
    if (link->debug) fprintf(stderr, "DDI Request: '%s'\n", message);
    const fs::path* staging;
    const fs::path* target;
    if (!SendPaths(link, staging, target)) {
        if (link->debug) fprintf(stderr, "Invalid DDI mode (%d)\n", link->mode);
        return 2;
    }

    const size_t length = strlen(message);
    if (link->outgoing.size() >= DDI_QUEUE_MAX_MESSAGES || length > DDI_QUEUE_MAX_BYTES - link->outgoing_bytes) {
        if (link->refused++ == 0)
            flog("%s:%d: DDI outgoing queue full (%zu messages, %zu bytes): messages are refused until the other side "
                 "takes some\n",
                 FLOG_HERE, link->outgoing.size(), link->outgoing_bytes);
        return 1;
    }
    link->outgoing.emplace_back(message, length);
    link->outgoing_bytes += length;
    if (link->resend_pending)
        link->resend_pending = 0;
    else
        CopyCut(link->last_request, sizeof link->last_request, message);
    DDI_flush(link);
    return 0;
}

size_t DDI_flush(ddi_s* link) {
    const fs::path* staging;
    const fs::path* target;
    if (!SendPaths(link, staging, target)) return link->outgoing.size();
    while (!link->outgoing.empty()) {
        // Cheap test first: while the other side has not taken the last message, nothing is written.
        struct stat st {};
        if (::lstat(target->c_str(), &st) != 0)
            link->stale_outgoing = 0;  // the stale message was taken: from now on each waits for the one before
        else if (!link->stale_outgoing)
            break;
        const std::string& message = link->outgoing.front();
        if (const int error = WriteStagingFile(*staging, message.data(), message.size())) {
            LogSendFailure(link, *staging, error);
            break;
        }
        const int error = link->stale_outgoing ? (::rename(staging->c_str(), target->c_str()) == 0 ? 0 : errno)
                                               : MoveIntoPlace(*staging, *target);
        if (error) {
            ::unlink(staging->c_str());
            if (error != EEXIST) LogSendFailure(link, *target, error);
            break;
        }
        if (link->stale_outgoing) {
            flog("%s:%d: DDI replaced '%s', a message left by an earlier run and never taken, with this run's first\n",
                 FLOG_HERE, target->c_str());
            link->stale_outgoing = 0;
        }
        link->send_error_logged = 0;
        link->outgoing_bytes -= message.size();
        link->outgoing.pop_front();
        if (link->refused) {
            flog("%s:%d: DDI outgoing queue has room again; %llu messages were refused while it was full\n", FLOG_HERE,
                 static_cast<unsigned long long>(link->refused));
            link->refused = 0;
        }
    }
    return link->outgoing.size();
}

size_t DDI_drain(ddi_s* link, int32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (DDI_flush(link) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const size_t left = link->outgoing.size();
    if (left > 0) flog("%s:%d: DDI %zu messages not taken by the other side, left undelivered\n", FLOG_HERE, left);
    return left;
}

char* ReadFileToBuffer(const fs::path& path, uint64_t* size) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        flog("%s:%d: Error: File does not exist: %s\n", FLOG_HERE, path.c_str());
        return nullptr;
    }
    uint64_t fileSize = 0;
    char* data = ReadFileHead(path, UINT64_MAX - 1, &fileSize);
    if (data && size) *size = fileSize;
    return data;
}

int32_t DDI_pickup(ddi_s* link, char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    if (link->mode == DDI_MODE_OFF) return 1;
    const fs::path& incoming = link->mode == DDI_MODE_VIEWER ? link->ddo_path : link->ddi_path;
    if (incoming.empty()) return 1;
    if (link->wait_count > 0) DDI_wait(link, link->wait_count);
    link->wait_count = 0;

    std::error_code ec;
    fs::file_status status = fs::symlink_status(incoming, ec);
    if (status.type() == fs::file_type::not_found) {
        link->pickup_error_logged = 0;
        return 1;
    }
    if (ec) {
        LogPickupFailure(link, incoming, ec.message());
        return 1;
    }
    // A link planted at the exchange name is never read through: it is removed (the link, not its
    // target), so the channel is free for the next real message.
    if (fs::is_symlink(status)) {
        LogPickupFailure(link, incoming, "a symbolic link, removed unread");
        fs::remove(incoming, ec);
        link->pickup_error_logged = 0;
        return 1;
    }
    if (!fs::is_regular_file(status)) {
        LogPickupFailure(link, incoming, "not a regular file");
        return 1;
    }
    flog("%s:%d: DDI pickup file '%s' exists\n", FLOG_HERE, incoming.c_str());

    // Move the message to a name only this side uses before reading it: a message the other side
    // renames into place meanwhile then waits for the next poll instead of being deleted unread.
    fs::path taken = incoming;
    taken += ".taken";
    fs::rename(incoming, taken, ec);
    if (ec) {
        LogPickupFailure(link, incoming, ec.message());
        return 1;
    }
    link->pickup_error_logged = 0;

    // Only what fits the buffer is read; the rest of an oversized message is dropped with its file.
    uint64_t limit = (buffer && size >= 2) ? static_cast<uint64_t>(size) - 2 : 0;
    uint64_t fileSize = 0;
    char* data = ReadFileHead(taken, limit, &fileSize);
    flog("%s:%d: ReadFileToBuffer of %s gave us %zd bytes\n", FLOG_HERE, incoming.c_str(),
         static_cast<ssize_t>(data ? fileSize : 0));
    if (!data) {
        if (link->debug)
            fprintf(stderr, "%s:%d: Error trying to open '%s' (%s)\n", FLOG_HERE, incoming.c_str(), strerror(errno));
        // An empty or unreadable message is discarded, so it is not found again at every poll.
        RemoveWithRetries(taken);
        return 1;
    }
    if (buffer && size >= 2) CopyCut(buffer, static_cast<size_t>(size) - 1, data);
    delete[] data;
    RemoveWithRetries(taken);
    return 0;
}

int32_t DDI_wait(ddi_s* link, int32_t count) {
    for (int32_t pass = 0; pass < count; ++pass) {
        std::error_code ec;
        if (!fs::exists(link->ddo_path, ec)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

int32_t DDI_resend(ddi_s* link) {
    link->resend_pending = 1;
    return DDI_dispatch(link, link->last_request);
}

void DDI_clear(ddi_s* link) {
    for (const fs::path* path : {&link->tddo_path, &link->ddo_path, &link->tddi_path, &link->ddi_path}) {
        std::error_code ec;
        fs::remove(*path, ec);
    }
}
