/*
 * Walks the archive's entries once and adds up the declared file sizes, stopping at the first
 * entry that breaks a rule.
 */
#include "install/package_checks.h"

#include <limits>

#include "install/install_texts.h"

namespace ulvara {

Result<uint64_t> check_package_entries(ZipArchive& archive) {
  uint64_t count = archive.entry_count();
  if (count > kMaxPackageEntries) return fail(kTooManyFilesText);
  uint64_t total = 0;
  for (uint64_t index = 0; index < count; ++index) {
    ZipEntry entry = TRY(archive.entry(index));
    if (entry.is_symbolic_link()) return fail(kSymbolicLinkText);
    if (!entry.confined_name) return fail(unsafe_package_path_error());
    if (entry.is_folder) continue;
    // The sum saturates instead of wrapping: with total at 10 and a declared size of the maximum
    // minus 5, it becomes the maximum and fails the limit below.
    total = entry.size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                        : total + entry.size;
    if (total > kMaxInstalledBytes) return fail(kTooLargeText);
  }
  return total;
}

}  // namespace ulvara
