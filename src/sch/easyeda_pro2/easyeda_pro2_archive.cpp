// EasyEDA Pro 2 archive: a zip whose first readable ".epru" entry is the project stream handed to
// the EasyEDA Pro 2 reader.
#include <string>

#include "flog.h"
#include "sch.h"
#include "containers/zip_entry.h"

namespace sch {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsEpruPath(const std::string& name) {
    static constexpr char kSuffix[] = ".epru";
    constexpr size_t n = sizeof(kSuffix) - 1;
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (AsciiLower(name[name.size() - n + i]) != kSuffix[i]) return false;
    return true;
}

}  // namespace

bool LoadEasyEdaPro2Archive(const std::string& path, SchDoc& doc) {
    zip_uint64_t count = 0;
    zip_t* archive = OpenZipArchive(path, ".epro2", count, doc);
    if (!archive) return false;

    std::string stream, streamName;
    // Failed reads count too: a crafted archive of many large damaged streams ends here.
    Budget budget(kArchiveBudgetBytes);
    for (zip_uint64_t i = 0; i < count && !budget.spent; ++i) {
        const char* name = zip_get_name(archive, i, 0);
        if (!name || !IsEpruPath(name)) continue;
        std::string data;
        if (ReadZipEntry(archive, i, data, budget)) {
            stream = std::move(data);
            streamName = name;
            break;
        }
    }
    zip_close(archive);
    if (budget.spent) ReportBudgetSpent(path, doc);

    if (stream.empty()) return ReportFailure(doc, FLOG_HERE, "no .epru stream found in .epro2");
    doc.source = path;
    flog("%s:%d: .epro2 opened: stream=%s (%zu bytes)\n", FLOG_HERE, streamName.c_str(), stream.size());
    return LoadEasyEdaPro2Core(stream, doc);
}

}  // namespace sch
