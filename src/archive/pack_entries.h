// The one packing core behind every way of calling it: the request is
// checked, then the header and the entries go to an archive stream that the
// caller has opened and completes.
#ifndef ZELK_ARCHIVE_PACK_ENTRIES_H
#define ZELK_ARCHIVE_PACK_ENTRIES_H

#include <cstdio>
#include <vector>

#include <zelk.h>

#include "archive/pack_input.h"

namespace zelk {

// Throws Failure (kStatusUsage) for more than kMaxFiles inputs, a name
// holding a zero byte, which the archive cannot store, or a block size out of
// range; before any output is made.
void CheckPackRequest(const std::vector<PackInput>& inputs, const PackOptions& options);

// Writes the whole archive of the inputs to archive. Returns 0, or
// kStatusFatal when some inputs were stored as failed entries.
int PackEntries(std::FILE* archive, const std::vector<PackInput>& inputs,
                const PackOptions& options);

}  // namespace zelk

#endif
