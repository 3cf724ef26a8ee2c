// Reading zip archives for the archive readers of schematic import. Internal to schematic import.
#pragma once

#include <zip.h>

#include <string>

namespace sch {

// Opens the archive at path read-only and sets count to its number of entries. Null, with the
// failure logged under the name kind (".epro"), when it is no readable zip. Close with zip_close.
zip_t* OpenZipArchive(const std::string& path, const char* kind, zip_uint64_t& count);

// Reads entry index whole into out. False, with out unchanged, when its declared size is unknown or
// above 256 MiB, when that many bytes do not arrive, or when the entry goes on past them or its
// check sum fails.
bool ReadZipEntry(zip_t* archive, zip_uint64_t index, std::string& out);

}  // namespace sch
