// The per-user settings store: application "MelvoraKVD 3.0.0", sections
// "Settings" and "ScoreSettings", string values, keys compared without regard
// to case. The real store is a QSettings INI file; tests install the in-memory one.
#pragma once

#include <QString>
#include <map>
#include <memory>

namespace melvora {

inline const QString AppSettingsName = QStringLiteral("MelvoraKVD 3.0.0");
inline const QString SettingsSection = QStringLiteral("Settings");
inline const QString ScoreSettingsSection = QStringLiteral("ScoreSettings");

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // nullopt-like: returns `fallback` when the key is absent.
    virtual QString value(const QString& section, const QString& key, const QString& fallback) const = 0;
    virtual bool contains(const QString& section, const QString& key) const = 0;
    virtual void setValue(const QString& section, const QString& key, const QString& value) = 0;
    virtual void remove(const QString& section, const QString& key) = 0;
    virtual void sync() {}
    // The folder the store keeps its file in; "" for a store without one.
    virtual QString folder() const { return {}; }
};

// QSettings-backed store in the user's configuration folder.
class IniSettingsStore : public SettingsStore {
public:
    IniSettingsStore();
    ~IniSettingsStore() override;
    QString value(const QString& section, const QString& key, const QString& fallback) const override;
    bool contains(const QString& section, const QString& key) const override;
    void setValue(const QString& section, const QString& key, const QString& value) override;
    void remove(const QString& section, const QString& key) override;
    void sync() override;
    QString folder() const override;
private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// In-memory store for tests.
class MemorySettingsStore : public SettingsStore {
public:
    QString value(const QString& section, const QString& key, const QString& fallback) const override;
    bool contains(const QString& section, const QString& key) const override;
    void setValue(const QString& section, const QString& key, const QString& value) override;
    void remove(const QString& section, const QString& key) override;
    void clear() { values_.clear(); }
    int writes() const { return writes_; }
private:
    static QString norm(const QString& section, const QString& key);
    std::map<QString, QString> values_;
    int writes_ = 0;
};

// The store in use; created as an IniSettingsStore on first use unless a test
// installed another one.
SettingsStore& settings();
// Installs a store (tests); returns the previous one.
std::unique_ptr<SettingsStore> setSettingsStore(std::unique_ptr<SettingsStore> store);

// GetSetting/SaveSetting on the application's own name.
QString GetSetting(const QString& section, const QString& key, const QString& fallback = QString());
void SaveSetting(const QString& section, const QString& key, const QString& value);
// Shorthands for the "Settings" section.
QString GetSetting(const QString& key, const QString& fallback = QString());
void SaveSetting(const QString& key, const QString& value);

} // namespace melvora
