/*
 * Wraps an INI-format QSettings file that holds texts and 32-bit numbers. Open must succeed before
 * any read or write: until then, and after a failed Open, m_settings is null, so reads give
 * nullopt and writes give false. Every write goes through Write, which syncs to disk at once and
 * skips values that are already stored.
 */
#include "platform/settings_store.h"

#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

SettingsStore::SettingsStore()
    : m_fileName(QSettings(QStringLiteral("quorvale"), QStringLiteral("Kadrel")).fileName())
{}

SettingsStore::SettingsStore(const QString& filePath) : m_fileName(filePath) {}

SettingsStore::~SettingsStore() = default;

SettingsStore::OpenResult SettingsStore::Open()
{
    m_settings.reset();
    const QFileInfo info(m_fileName);
    OpenResult result = OpenResult::Opened;
    if (!info.exists()) {
        QFile file(m_fileName);
        // A missing file is created empty, together with its folders, so that Open can report
        // Created rather than Opened.
        if (!QDir().mkpath(info.absolutePath()) || !file.open(QIODevice::WriteOnly))
            return OpenResult::Failed;
        result = OpenResult::Created;
    } else if (!info.isFile() || !info.isReadable() || !info.isWritable()) {
        return OpenResult::Failed;
    }
    m_settings = std::make_unique<QSettings>(m_fileName, QSettings::IniFormat);
    // A file QSettings cannot parse is never written over (it would be lost): such a
    // store counts as one that cannot be opened.
    m_settings->contains(QStringLiteral("Locale"));
    if (m_settings->status() != QSettings::NoError) {
        m_settings.reset();
        return OpenResult::Failed;
    }
    return result;
}

std::optional<QString> SettingsStore::ReadString(const QString& name) const
{
    if (!m_settings)
        return std::nullopt;
    const QVariant value = m_settings->value(name);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<uint32_t> SettingsStore::ReadDword(const QString& name) const
{
    if (!m_settings)
        return std::nullopt;
    const QVariant value = m_settings->value(name);
    bool ok = false;
    qlonglong number = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        number = value.toString().trimmed().toLongLong(&ok);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toLongLong(&ok);
        break;
    default:
        return std::nullopt;
    }
    // The range from -2^31 to 2^32-1 accepts both the signed form WriteDword stores and unsigned
    // texts; for example, "-1" becomes 0xFFFFFFFF.
    if (!ok || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return uint32_t(number);
}

bool SettingsStore::WriteString(const QString& name, const QString& value)
{
    if (!m_settings)
        return false;
    return Write(name, value);
}

bool SettingsStore::WriteDword(const QString& name, uint32_t value)
{
    if (!m_settings)
        return false;
    // The value is stored as a signed number so that it round-trips through ReadDword; 0xFFFFFFFF
    // is written as -1.
    return Write(name, int32_t(value));
}

bool SettingsStore::Write(const QString& name, const QVariant& value)
{
    // Every exit stores the language; rewriting an unchanged file would cost
    // two disk syncs on each start.
    const QVariant stored = m_settings->value(name);
    // Type and value must both match, so the text "5" stored where the number 5 is written still
    // counts as a change.
    if (stored.metaType() == value.metaType() && stored == value)
        return true;
    m_settings->setValue(name, value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
