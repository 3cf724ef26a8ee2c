// Reading a zip archive's entry whole, for the tests and benchmarks that take a real project's
// stream out of its archive. Needs libzip.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

// The bytes of the first entry whose name ends in suffix; empty when there is none or it cannot be
// read whole.
inline std::string ReadZipEntryEndingIn(const std::string& archive, std::string_view suffix) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!z) return {};
    std::string out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const char* name = zip_get_name(z, i, 0);
        zip_stat_t st;
        if (!name || !std::string_view(name).ends_with(suffix) || zip_stat_index(z, i, 0, &st) != 0) continue;
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (!f) break;
        std::string data(st.size, '\0');
        if (zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size)) out.swap(data);
        zip_fclose(f);
        break;
    }
    zip_close(z);
    return out;
}
