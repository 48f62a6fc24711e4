#pragma once

#include <map>
#include <mutex>
#include <string>

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Key-to-text lookup for every text the program shows. Texts come from the language file
// loaded last ("<base name>.lan" beside the executable); a key the file lacks, or holds with an
// empty text, falls back to the built-in English text, and a key unknown there gives "Unknown".
//
// One lock guards the maps and the current name: GetString may be called from any thread while
// the GUI thread loads another language, and every call returns the caller's own QString.
class LocaleManager {
public:
    // Orders texts by their UTF-16 code units, letter case counting.
    struct CodeUnitLess {
        bool operator()(const QString& a, const QString& b) const;
    };
    using TextMap = std::map<QString, QString, CodeUnitLess>;

    // The one manager of the program, built on first use from the executable's folder and
    // never destroyed.
    static LocaleManager* GetInstance();

    // A manager over the language files in `folder` (with or without a final "/"). The program
    // uses GetInstance; tests and tools build their own over a folder of their choice.
    explicit LocaleManager(const QString& folder);
    virtual ~LocaleManager();

    LocaleManager(const LocaleManager&) = delete;
    LocaleManager& operator=(const LocaleManager&) = delete;

    QString GetString(QAnyStringView key) const;

    // Loads the file whose APP_LANGUAGE text equals displayName; when none does, the file that
    // was current before is loaded again.
    void SetLanguage(const QString& displayName);
    // The same over the given files (base names in their order) instead of those found at
    // construction: the first file that carries the name wins, as it does at the next start.
    void SetLanguage(const QString& displayName, const TextMap& files);
    // Loads "<baseName>.lan". A file that cannot be read completely leaves the texts loaded
    // before; the current name changes all the same.
    void LoadLanguage(const QString& baseName);
    // The same with the base name in the file-name encoding (bytes).
    void LoadLanguageAnsi(const QByteArray& baseName);
    // Loads (again) the current file.
    void LoadLanguageFile();
    QString BuildLanguageFilePath() const;
    QString GetCurrentFileName() const;

    // Base name of each language file found at construction -> its display name (the file's
    // APP_LANGUAGE text), in base-name order. Filled by the constructor, unchanged afterwards.
    const TextMap& GetLanguages() const { return m_mapLanguages; }

    // The built-in English text of a key, or "Unknown".
    static QString GetBuiltinString(QAnyStringView key);

    // Parses the whole contents of a language file (byte-order mark included).
    static TextMap ParseLanguageData(QByteArrayView data);

    // Larger files are not read; the texts loaded before stay in use.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

private:
    mutable std::mutex m_lock; // guards everything below
    TextMap m_mapLanguages;
    TextMap m_mapStrings;
    QString m_szCurrentFile;
    QString m_szExeDir; // ends with "/"

    static LocaleManager* s_pInstance;
};
