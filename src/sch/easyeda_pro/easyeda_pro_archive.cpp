// EasyEDA Pro project archive (.epro, a zip): picks one sheet, gathers the symbol files and the
// device-to-symbol map of project.json, and hands them to the sheet reader.
#include <map>
#include <string>

#include "flog.h"
#include "containers/minijson.h"
#include "sch.h"
#include "containers/zip_entry.h"

namespace sch {

namespace {

bool IsSchPath(const std::string& name) {
    return name.size() >= 11 && name.starts_with("SHEET/") && name.compare(name.size() - 5, 5, ".esch") == 0;
}

// "SYMBOL/<uuid>.esym" -> uuid; cut at the last ".esym" anywhere in the rest.
std::string SymbolUuidFromName(const std::string& name) {
    if (name.size() < 12 || !name.starts_with("SYMBOL/")) return {};
    const std::string rest = name.substr(7);
    const size_t dot = rest.rfind(".esym");
    return dot == std::string::npos ? std::string() : rest.substr(0, dot);
}

// device key -> symbol uuid from project.json's devices.<key>.attributes.Symbol, and every text
// attribute of each device, which component values "={Key}" may name.
void ReadDevices(const minijson::JValue& root, std::map<std::string, std::string>& symbolOf,
                 DeviceAttributes& attributes) {
    const minijson::JValue& devices = root.get("devices");
    if (!devices.isObject()) return;
    for (const auto& [key, device] : devices.members) {
        const minijson::JValue& attrs = device.get("attributes");
        std::string uuid = attrs.get("Symbol").asString();
        if (!uuid.empty()) symbolOf[key] = std::move(uuid);
        for (const auto& [name, value] : attrs.members)
            if (value.kind == minijson::JValue::String) attributes[key][name] = value.asString();
    }
}

}  // namespace

bool LoadEasyEdaProArchive(const std::string& path, SchDoc& doc) {
    zip_uint64_t count = 0;
    zip_t* archive = OpenZipArchive(path, ".epro", count, doc);
    if (!archive) return false;

    std::string sheetText, sheetName, projectText;
    bool projectFailed = false;  // present but not readable whole
    std::map<std::string, std::string> symbols;
    // Everything read is kept until the sheet is drawn, so one budget covers the whole archive.
    Budget budget = ArchiveBudget(path);
    zip_uint64_t i = 0;
    for (; i < count && !budget.spent; ++i) {
        const char* raw = zip_get_name(archive, i, 0);
        if (!raw) continue;
        const std::string name(raw);
        std::string scratch;
        if (IsSchPath(name)) {
            if ((sheetName.empty() || name < sheetName) && ReadZipEntry(archive, i, scratch, budget)) {
                sheetText.swap(scratch);
                sheetName = name;
            }
        } else if (name == "project.json") {
            projectFailed = !ReadZipEntry(archive, i, projectText, budget);
            if (projectFailed) projectText.clear();
        } else if (std::string uuid = SymbolUuidFromName(name); !uuid.empty()) {
            if (ReadZipEntry(archive, i, scratch, budget)) symbols[uuid] = std::move(scratch);
        }
    }
    // The walk stopped past the entry that spent the budget.
    if (budget.spent) ReportBudgetSpent(archive, path, budget, i - 1, count, doc);
    zip_close(archive);

    if (sheetText.empty()) return ReportFailure(doc, FLOG_HERE, "no .esch schematic found in .epro");

    std::map<std::string, std::string> deviceMap;
    DeviceAttributes deviceAttributes;
    if (projectFailed || !projectText.empty()) {
        // A project entry that does not read whole counts as unparseable.
        minijson::ParseResult project;
        if (!projectFailed) project = minijson::parse(projectText);
        if (!project.ok || !project.value.isObject())
            flog("%s:%d: project.json present but unparseable (continuing)\n", FLOG_HERE);
        else
            ReadDevices(project.value, deviceMap, deviceAttributes);
    }

    doc.source = path;
    flog("%s:%d: .epro opened: sheet=%s, %zu symbols, %zu device maps\n", FLOG_HERE, sheetName.c_str(), symbols.size(),
         deviceMap.size());
    return LoadEasyEdaProCore(sheetText, symbols, deviceMap, doc, deviceAttributes);
}

}  // namespace sch
