#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>
#include <QVariant>

class QSettings;

// The current user's settings: QSettings("quorvale", "Kadrel"), on Linux the file
// ~/.config/quorvale/Kadrel.conf. Values are texts or 32-bit numbers under the
// names the program uses ("Locale", "LastDir", "width", ...). A value of the wrong
// kind (a list, a text that is no number) reads as missing.
class SettingsStore {
public:
    enum class OpenResult {
        Opened,  // the store existed
        Created, // it did not exist yet and was created: a first start
        Failed,  // it can be neither opened nor created
    };

    SettingsStore();
    explicit SettingsStore(const QString& filePath); // a store in that file
    ~SettingsStore();

    // Opens the store with read and write access, creating it when it is missing.
    // A file that cannot be parsed is left alone and fails.
    OpenResult Open();

    std::optional<QString> ReadString(const QString& name) const;
    // Numbers are stored as signed 32-bit values; -1 reads back as 0xFFFFFFFF.
    std::optional<uint32_t> ReadDword(const QString& name) const;
    bool WriteString(const QString& name, const QString& value);
    bool WriteDword(const QString& name, uint32_t value);

    QString FileName() const { return m_fileName; }

private:
    bool Write(const QString& name, const QVariant& value);
    QString m_fileName;
    std::unique_ptr<QSettings> m_settings;
};
