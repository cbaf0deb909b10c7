/*
 * Serves pictures and their slice margins from one cache, drawing both together on the first
 * request for either.
 */
#include "framework/skinstore.h"

namespace melvora {

const SkinStore::Entry& SkinStore::entry(const QString& name, int index)
{
    // Index 2 of "x" gives "x(2)"; any negative index gives plain "x".
    const QString key = index < 0 ? name : name + QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        Entry e;
        e.pix = drawSkinPicture(name, index, &e.slice);
        // Null pictures are cached too; a later insert or clear() can invalidate the returned
        // reference, so callers copy from it at once.
        it = cache_.insert(key, e);
    }
    return *it;
}

QPixmap SkinStore::picture(const QString& name, int index) { return entry(name, index).pix; }
QMargins SkinStore::slice(const QString& name, int index) { return entry(name, index).slice; }

void SkinStore::clear()
{
    cache_.clear();
    Iminup = I1 = I2 = I3 = QPixmap();
}

SkinStore& frmskins()
{
    static SkinStore store;
    return store;
}

} // namespace melvora
