// Zip archives for the archive readers: opening, and reading entries whole within one budget of
// decompressed bytes per archive.
#include "containers/zip_entry.h"

#include <filesystem>

#include "flog.h"

namespace sch {

zip_t* OpenZipArchive(const std::string& path, const char* kind, zip_uint64_t& count, SchDoc& doc) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        ReportFailure(doc, FLOG_HERE, "cannot open %s as zip (err %d): %s", kind, error, path.c_str());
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

bool ReadZipEntry(zip_t* archive, zip_uint64_t index, std::string& out, Budget& budget) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_SIZE)) return false;
    // The declared size comes from the archive itself and is not to be trusted: the buffer of that
    // size is paid for before it is made, whether or not the read then succeeds.
    if (st.size > SIZE_MAX || !budget.take(static_cast<size_t>(st.size))) return false;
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

Budget ArchiveBudget(const std::string& path) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    return Budget("archive", kArchiveBudget, ec ? 0 : static_cast<size_t>(bytes));
}

void ReportBudgetSpent(zip_t* archive, const std::string& path, const Budget& budget, zip_uint64_t index,
                       zip_uint64_t count, SchDoc& doc) {
    const char* name = zip_get_name(archive, index, 0);
    ReportFailure(doc, FLOG_HERE,
                  "%s: the archive's budget of %llu MiB decompressed is spent at entry %llu of %llu (%s), which is "
                  "left out with every entry after it",
                  path.c_str(), static_cast<unsigned long long>(budget.size >> 20),
                  static_cast<unsigned long long>(index + 1), static_cast<unsigned long long>(count),
                  name ? name : "no name");
}

}  // namespace sch
