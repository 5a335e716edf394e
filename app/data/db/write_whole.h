#pragma once

#include <QIODevice>

namespace ulvek {

// Writes all of the bytes. A write that stops short is tried again for the rest, as only a failing write
// tells why (a full disk, a file-size limit); false then, with the device's errorString saying it.
bool writeWhole(QIODevice& device, const char* data, qint64 size);

} // namespace ulvek
