// EasyEDA Pro project archive (.epro, a zip): picks one sheet, gathers the symbol files and the
// device-to-symbol map of project.json, and hands them to the sheet reader.
#include <zip.h>

#include <cstdint>
#include <map>
#include <string>

#include "flog.h"
#include "minijson.h"
#include "sch.h"

namespace sch {

namespace {

// An entry's declared size is not to be trusted; nothing larger is given a buffer.
constexpr uint64_t kMaxEntryBytes = 256ull << 20;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsSchPath(const std::string& name) {
    return name.size() >= 11 && StartsWith(name, "SHEET/") && name.compare(name.size() - 5, 5, ".esch") == 0;
}

// "SYMBOL/<uuid>.esym" -> uuid; cut at the last ".esym" anywhere in the rest.
std::string SymbolUuidFromName(const std::string& name) {
    if (name.size() < 12 || !StartsWith(name, "SYMBOL/")) return {};
    const std::string rest = name.substr(7);
    const size_t dot = rest.rfind(".esym");
    return dot == std::string::npos ? std::string() : rest.substr(0, dot);
}

// Reads entry index whole into out. False, with out unchanged, when its size is unknown or above
// the cap, when it does not read whole, or when its check sum fails: libzip verifies the CRC only
// once a read reaches the entry's end, hence the final read that must return 0.
bool ReadEntry(zip_t* archive, uint64_t index, std::string& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) return false;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    std::string data(static_cast<size_t>(st.size), '\0');
    uint64_t done = 0;
    bool ok = true;
    while (done < st.size) {
        const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    char extra;
    if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
    zip_fclose(file);
    if (ok) out.swap(data);
    return ok;
}

// device key -> symbol uuid from project.json's devices.<key>.attributes.Symbol.
std::map<std::string, std::string> DeviceMap(const minijson::JValue& root) {
    std::map<std::string, std::string> map;
    const minijson::JValue& devices = root.get("devices");
    if (!devices.isObject()) return map;
    for (const auto& [key, device] : devices.members) {
        std::string uuid = device.get("attributes").get("Symbol").asString();
        if (!uuid.empty()) map[key] = std::move(uuid);
    }
    return map;
}

}  // namespace

bool LoadEasyEdaProArchive(const std::string& path, SchDoc& doc) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        flog("%s:%d: cannot open .epro as zip (err %d): %s\n", FLOG_HERE, error, path.c_str());
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        zip_close(archive);
        return false;
    }

    std::string sheetText, sheetName, projectText;
    bool projectFailed = false;  // present but not readable whole
    std::map<std::string, std::string> symbols;
    for (uint64_t i = 0; i < static_cast<uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive, i, 0);
        if (!raw) continue;
        const std::string name(raw);
        std::string scratch;
        if (IsSchPath(name)) {
            if ((sheetName.empty() || name < sheetName) && ReadEntry(archive, i, scratch)) {
                sheetText.swap(scratch);
                sheetName = name;
            }
        } else if (name == "project.json") {
            projectFailed = !ReadEntry(archive, i, projectText);
            if (projectFailed) projectText.clear();
        } else if (std::string uuid = SymbolUuidFromName(name); !uuid.empty()) {
            if (ReadEntry(archive, i, scratch)) symbols[uuid] = std::move(scratch);
        }
    }
    zip_close(archive);

    if (sheetText.empty()) {
        flog("%s:%d: no .esch schematic found in .epro\n", FLOG_HERE);
        return false;
    }

    std::map<std::string, std::string> deviceMap;
    if (projectFailed || !projectText.empty()) {
        // A project entry that does not read whole counts as unparseable.
        minijson::ParseResult project;
        if (!projectFailed) project = minijson::parse(projectText);
        if (!project.ok || !project.value.isObject())
            flog("%s:%d: project.json present but unparseable (continuing)\n", FLOG_HERE);
        else
            deviceMap = DeviceMap(project.value);
    }

    doc.source = path;
    flog("%s:%d: .epro opened: sheet=%s, %zu symbols, %zu device maps\n", FLOG_HERE, sheetName.c_str(), symbols.size(),
         deviceMap.size());
    return LoadEasyEdaProCore(sheetText, symbols, deviceMap, doc);
}

}  // namespace sch
