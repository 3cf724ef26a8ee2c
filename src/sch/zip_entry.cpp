// Zip archives for the archive readers: opening, and reading one entry whole within a size limit.
#include "zip_entry.h"

#include "flog.h"

namespace sch {

namespace {

// An entry's declared size comes from the archive itself and is not to be trusted: nothing larger
// is given a buffer.
constexpr zip_uint64_t kMaxEntryBytes = 256ull << 20;

}  // namespace

zip_t* OpenZipArchive(const std::string& path, const char* kind, zip_uint64_t& count) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        flog("%s:%d: cannot open %s as zip (err %d): %s\n", FLOG_HERE, kind, error, path.c_str());
        return nullptr;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    if (entries < 0) {
        zip_close(archive);
        return nullptr;
    }
    count = static_cast<zip_uint64_t>(entries);
    return archive;
}

bool ReadZipEntry(zip_t* archive, zip_uint64_t index, std::string& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) return false;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_uint64_t done = 0;
    bool ok = true;
    while (ok && done < st.size) {
        const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<zip_uint64_t>(n);
    }
    // libzip verifies the CRC only once a read reaches the entry's end, hence the final read that
    // must return 0; more data than declared fails it too.
    char extra;
    if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
    zip_fclose(file);
    if (ok) out.swap(data);
    return ok;
}

}  // namespace sch
