/*
 * Loops over partial writes until the count reaches size; a size of zero returns true without a
 * write.
 */
#include "data/db/write_whole.h"

namespace ulvek {

bool writeWhole(QIODevice& device, const char* data, qint64 size)
{
    for (qint64 written = 0; written < size;) {
        const qint64 n = device.write(data + written, size - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace ulvek
