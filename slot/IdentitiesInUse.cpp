/*
 * Records which slot holds which scanned WAN and SN, and tells a slot which other slot already has
 * either value.
 */
#include "IdentitiesInUse.h"

int IdentitiesInUse::heldElsewhere(int slot, const QString &wan, const QString &sn) const
{
    for (auto it = m_held.cbegin(); it != m_held.cend(); ++it) {
        // A match on WAN alone or SN alone is a clash. Slots are numbered from 1, so 0 can mean
        // none.
        if (it.key() != slot && (it->wan == wan || it->sn == sn))
            return it.key();
    }
    return 0;
}

void IdentitiesInUse::hold(int slot, const QString &wan, const QString &sn)
{
    m_held.insert(slot, {wan, sn});
}

void IdentitiesInUse::release(int slot)
{
    m_held.remove(slot);
}
