/*
 * Keeps settings as text under a section and key, either in an INI file through QSettings or in a
 * map in memory; both find a key whatever its case. The free GetSetting and SaveSetting functions
 * go through settings(), which takes the store from one shared slot, and setSettingsStore replaces
 * the store there. The INI store pushes its changes out in sync() and again when it is destroyed.
 */
#include "platform/settings.h"
#include "platform/slot.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QDir>

namespace melvora {

namespace {
BackendSlot<SettingsStore>& storeSlot()
{
    static BackendSlot<SettingsStore> s;
    return s;
}

// QSettings keys are case-sensitive on Linux; the store's keys are not. Find the
// stored spelling of a key, or return the key itself.
QString storedKey(const QSettings& s, const QString& key)
{
    // childKeys lists the group that is open on the QSettings object, so the caller must have
    // called beginGroup first. With "Volume" stored, asking for "volume" returns "Volume", and a
    // write then updates that entry instead of adding a second one.
    const QStringList keys = s.childKeys();
    for (const QString& k : keys)
        if (k.compare(key, Qt::CaseInsensitive) == 0) return k;
    return key;
}
} // namespace

struct IniSettingsStore::Impl {
    std::unique_ptr<QSettings> s;
};

IniSettingsStore::IniSettingsStore() : d(std::make_unique<Impl>())
{
    d->s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Melvora"), AppSettingsName);
}

QString IniSettingsStore::folder() const
{
    return QFileInfo(d->s->fileName()).absolutePath();
}

IniSettingsStore::~IniSettingsStore()
{
    if (d && d->s) d->s->sync();
}

QString IniSettingsStore::value(const QString& section, const QString& key, const QString& fallback) const
{
    d->s->beginGroup(section);
    const QString k = storedKey(*d->s, key);
    const QVariant v = d->s->value(k);
    // The open group is state of the shared QSettings object, even in a const method: left open,
    // it would become a prefix of the next call's section.
    d->s->endGroup();
    // An invalid variant means the key is absent; a key stored with empty text is valid and does
    // not give the fallback.
    return v.isValid() ? v.toString() : fallback;
}

bool IniSettingsStore::contains(const QString& section, const QString& key) const
{
    d->s->beginGroup(section);
    const bool has = d->s->contains(storedKey(*d->s, key));
    d->s->endGroup();
    return has;
}

void IniSettingsStore::setValue(const QString& section, const QString& key, const QString& value)
{
    d->s->beginGroup(section);
    d->s->setValue(storedKey(*d->s, key), value);
    d->s->endGroup();
}

void IniSettingsStore::remove(const QString& section, const QString& key)
{
    d->s->beginGroup(section);
    d->s->remove(storedKey(*d->s, key));
    d->s->endGroup();
}

void IniSettingsStore::sync() { d->s->sync(); }

QString MemorySettingsStore::norm(const QString& section, const QString& key)
{
    // Section "Audio" and key "Volume" become "audio/volume", so lookups match whatever the case
    // of either part.
    return section.toLower() + QLatin1Char('/') + key.toLower();
}

QString MemorySettingsStore::value(const QString& section, const QString& key, const QString& fallback) const
{
    auto it = values_.find(norm(section, key));
    return it == values_.end() ? fallback : it->second;
}

bool MemorySettingsStore::contains(const QString& section, const QString& key) const
{
    return values_.count(norm(section, key)) != 0;
}

void MemorySettingsStore::setValue(const QString& section, const QString& key, const QString& value)
{
    values_[norm(section, key)] = value;
    // Counts each call, even one that stores the value already there; remove leaves the count
    // alone.
    ++writes_;
}

void MemorySettingsStore::remove(const QString& section, const QString& key)
{
    values_.erase(norm(section, key));
}

SettingsStore& settings()
{
    return storeSlot().get([] { return std::make_unique<IniSettingsStore>(); });
}

std::unique_ptr<SettingsStore> setSettingsStore(std::unique_ptr<SettingsStore> store)
{
    return storeSlot().replace(std::move(store));
}

QString GetSetting(const QString& section, const QString& key, const QString& fallback)
{
    return settings().value(section, key, fallback);
}

void SaveSetting(const QString& section, const QString& key, const QString& value)
{
    settings().setValue(section, key, value);
}

QString GetSetting(const QString& key, const QString& fallback)
{
    return GetSetting(SettingsSection, key, fallback);
}

void SaveSetting(const QString& key, const QString& value)
{
    SaveSetting(SettingsSection, key, value);
}

} // namespace melvora
