#pragma once

#include <QHash>
#include <QtGlobal>

namespace flurbeam {

// The rule of a full table (connection slots, live sessions) whose entries
// are held by addresses: a newcomer holding fewer than its fair share (the
// capacity over the addresses, itself included) may take the place of one
// entry that may go, the oldest of the address holding the most, and only
// when that address still holds more than the newcomer afterwards. Floods
// then take slots from each other, never from the peers below their share.
// `entries` is oldest first; answers the index of the entry to go, or -1.
template <typename Entries, typename HolderOf, typename MayGo>
qsizetype fairShareVictim(const Entries& entries, const QHash<quint32, int>& held, quint32 newcomer, int capacity,
    HolderOf holderOf, MayGo mayGo)
{
    const int mine = held.value(newcomer);
    const int share = capacity / int(held.size() + (mine ? 0 : 1));
    if (mine >= share)
        return -1;
    qsizetype victim = -1;
    int victimHeld = mine + 1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!mayGo(entries[i]))
            continue;
        const int n = held.value(holderOf(entries[i]));
        if (n > victimHeld) {
            victim = i;
            victimHeld = n;
        }
    }
    return victim;
}

} // namespace flurbeam
