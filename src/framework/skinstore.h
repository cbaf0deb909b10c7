// The skin store `frmskins`: the hidden holder of every skin picture (edge
// sets, backdrops, panel tiles, caption-button sets, toolbar button faces).
// Pictures are our own art, drawn on first use and cached; the store hands out
// the same picture object every time. It also keeps the caption buttons'
// hover picture `Iminup` and rest pictures `I1`, `I2`, `I3`, which skin
// application writes and the windows' hover resets read.
#pragma once

#include <QHash>
#include <QMargins>
#include <QPixmap>
#include <QString>

namespace melvora {

class SkinStore {
public:
    // Picture of a store control: `index` is the element of an image array, -1
    // for a single image. A null picture when the store has no such control.
    QPixmap picture(const QString& name, int index = -1);
    // Borders of a picture that stay unscaled when it is stretched (plates).
    QMargins slice(const QString& name, int index = -1);
    bool has(const QString& name, int index = -1) { return !picture(name, index).isNull(); }

    QPixmap Iminup;   // minimize button's hover picture
    QPixmap I1, I2, I3;   // rest pictures of minimize, maximize/restore, close

    // Drops every cached picture and the hover/rest pictures (tests).
    void clear();

private:
    struct Entry {
        QPixmap pix;
        QMargins slice;
    };
    const Entry& entry(const QString& name, int index);
    QHash<QString, Entry> cache_;
};

// The one store, loaded on first use and kept until the program ends.
SkinStore& frmskins();

// Draws one store picture (null when the name is not a store control).
QPixmap drawSkinPicture(const QString& name, int index, QMargins* slice);

} // namespace melvora
