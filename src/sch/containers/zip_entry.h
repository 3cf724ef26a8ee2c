// Reading zip archives for the archive readers of schematic import. Internal to schematic import.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

#include "kit/kit.h"

namespace sch {

// What one archive may cost in decompressed bytes, over every entry read, failed reads included: 16
// MiB and 64 bytes per byte of the archive's file, up to 256 MiB. Real projects inflate 4 to 9 times,
// far below; a small archive that inflates hundreds of times stops at its first large entry. Once an
// entry does not fit in what is left, the reader stops walking the archive.
inline constexpr BudgetRule kArchiveBudget{size_t{16} << 20, 64, size_t{256} << 20};

// The budget of the archive at path, sized by its file.
Budget ArchiveBudget(const std::string& path);

// Opens the archive at path read-only and sets count to its number of entries. Null, with the
// failure reported to doc under the name kind (".epro"), when it is no readable zip. Close with
// zip_close.
zip_t* OpenZipArchive(const std::string& path, const char* kind, zip_uint64_t& count, SchDoc& doc);

// Reads entry index whole into out, paying its declared size from budget before it reads, whether or
// not the read then succeeds. False, with out unchanged, when its declared size is unknown or does not
// fit in what the budget has left (the budget is then spent), when that many bytes do not arrive, or when the entry goes on
// past them or its check sum fails.
bool ReadZipEntry(zip_t* archive, zip_uint64_t index, std::string& out, Budget& budget);

// Reports to doc that the archive at path spent its budget on entry index of its count, which is
// left out with every entry after it.
void ReportBudgetSpent(zip_t* archive, const std::string& path, const Budget& budget, zip_uint64_t index,
                       zip_uint64_t count, SchDoc& doc);

}  // namespace sch
