// EasyEDA Pro 2 archive: a zip whose first readable ".epru" entry is the project stream handed to
// the EasyEDA Pro 2 reader.
#include <string>
#include <string_view>

#include "flog.h"
#include "sch.h"
#include "containers/zip_entry.h"
#include "kit/kit.h"

namespace sch {

namespace {

bool IsEpruPath(std::string_view name) {
    constexpr std::string_view kSuffix = ".epru";
    return name.size() >= kSuffix.size() && EqualsIgnoringAsciiCase(name.substr(name.size() - kSuffix.size()), kSuffix);
}

}  // namespace

bool LoadEasyEdaPro2Archive(const std::string& path, SchDoc& doc) {
    zip_uint64_t count = 0;
    zip_t* archive = OpenZipArchive(path, ".epro2", count, doc);
    if (!archive) return false;

    std::string stream, streamName;
    // Failed reads count too: a crafted archive of many large damaged streams ends here.
    Budget budget = ArchiveBudget(path);
    zip_uint64_t i = 0;
    for (; i < count && !budget.spent; ++i) {
        const char* name = zip_get_name(archive, i, 0);
        if (!name || !IsEpruPath(name)) continue;
        std::string data;
        if (ReadZipEntry(archive, i, data, budget)) {
            stream = std::move(data);
            streamName = name;
            break;
        }
    }
    // The walk stopped past the entry that spent the budget.
    if (budget.spent) ReportBudgetSpent(archive, path, budget, i - 1, count, doc);
    zip_close(archive);

    if (stream.empty()) return ReportFailure(doc, FLOG_HERE, "no .epru stream found in .epro2");
    doc.source = path;
    flog("%s:%d: .epro2 opened: stream=%s (%zu bytes)\n", FLOG_HERE, streamName.c_str(), stream.size());
    return LoadEasyEdaPro2Core(stream, doc);
}

}  // namespace sch
