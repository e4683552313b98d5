#include "radio_records.h"

#include <cstring>

namespace flurbeam {

void CopyText(char* dest, std::size_t size, QByteArrayView text)
{
    if (!dest || size == 0)
        return;
    std::size_t n = 0;
    while (n < std::size_t(text.size()) && text[qsizetype(n)] != '\0')
        ++n;
    if (n > size - 1) {
        n = size - 1;
        // Back off to the start of a UTF-8 sequence so the cut text stays valid.
        while (n > 0 && (quint8(text[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace flurbeam
