// EasyEDA Pro 2 archive: a zip whose first readable ".epru" entry is the project stream handed to
// the EasyEDA Pro 2 reader.
#include <zip.h>

#include <cstdint>
#include <string>

#include "flog.h"
#include "sch.h"

namespace sch {

namespace {

// The size of an entry comes from the archive's own directory: anything larger is refused before
// a buffer is made for it.
constexpr zip_uint64_t kMaxEntryBytes = 256ull << 20;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsEpruPath(const std::string& name) {
    static constexpr char kSuffix[] = ".epru";
    constexpr size_t n = sizeof(kSuffix) - 1;
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(name[name.size() - n + i]) != kSuffix[i]) return false;
    return true;
}

// Reads the entry whole. Succeeds only when the declared size is known and within the limit, that
// many bytes arrive and the entry ends there, so libzip has checked its CRC.
bool ReadEntry(zip_t* archive, zip_uint64_t index, std::string& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) return false;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_uint64_t got = 0;
    bool ok = true;
    while (ok && got < st.size) {
        const zip_int64_t n = zip_fread(file, data.data() + got, st.size - got);
        if (n <= 0) ok = false;
        else got += static_cast<zip_uint64_t>(n);
    }
    char extra;
    if (ok && zip_fread(file, &extra, 1) != 0) ok = false;  // more data than declared, or a bad CRC
    zip_fclose(file);
    if (ok) out = std::move(data);
    return ok;
}

}  // namespace

bool LoadEasyEdaPro2Archive(const std::string& path, SchDoc& doc) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        flog("%s:%d: cannot open .epro2 as zip (err %d): %s\n", FLOG_HERE, error, path.c_str());
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        zip_close(archive);
        return false;
    }

    std::string stream, streamName;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name || !IsEpruPath(name)) continue;
        std::string data;
        if (ReadEntry(archive, static_cast<zip_uint64_t>(i), data)) {
            stream = std::move(data);
            streamName = name;
            break;
        }
    }
    zip_close(archive);

    if (stream.empty()) {
        flog("%s:%d: no .epru stream found in .epro2\n", FLOG_HERE);
        return false;
    }
    doc.source = path;
    flog("%s:%d: .epro2 opened: stream=%s (%zu bytes)\n", FLOG_HERE, streamName.c_str(), stream.size());
    return LoadEasyEdaPro2Core(stream, doc);
}

}  // namespace sch
