#include "core/locale_manager.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "core/builtin_texts.h"
#include "platform/executable_dir.h"
#include "platform/file_name.h"

namespace {

std::u16string_view CodeUnits(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

bool IsSeparator(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == u'\t' || c == u' ';
}

// A regular file "<name>.lan" (the suffix in any case, as the shell's "*.lan" matches it). The
// base name ends at the first lower-case ".lan"; a name without one is not a language file, and
// nor is a name that the file-name encoding cannot carry unchanged (it could not be opened by
// its decoded name).
std::vector<QString> FindLanguageFiles(const QString& folder)
{
    std::vector<std::pair<QByteArray, QString>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(EncodeFileName(folder).toStdString(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const QByteArray raw = QByteArray::fromStdString(it->path().filename().native());
        if (raw.size() < 4 || raw.right(4).toLower() != ".lan")
            continue;
        const QString name = DecodeFileName(raw);
        if (name.toUtf8() != raw) // QFile below could not open it
            continue;
        const qsizetype cut = name.indexOf(QLatin1String(".lan"));
        if (cut < 0)
            continue;
        found.emplace_back(raw, name.left(cut));
    }
    // The directory's own order is arbitrary here; the name order makes the language left
    // loaded when there is no "en" file the same on every run.
    std::sort(found.begin(), found.end());
    std::vector<QString> bases;
    for (auto& f : found)
        bases.push_back(std::move(f.second));
    return bases;
}

} // namespace

bool LocaleManager::CodeUnitLess::operator()(const QString& a, const QString& b) const
{
    return CodeUnits(a) < CodeUnits(b);
}

LocaleManager* LocaleManager::s_pInstance = nullptr;

LocaleManager* LocaleManager::GetInstance()
{
    // The first call comes from the GUI thread before other threads run; a function-local
    // static makes a concurrent first call safe as well. Later calls only read.
    static LocaleManager* const instance = s_pInstance = new LocaleManager(ExecutableDir());
    return instance;
}

LocaleManager::LocaleManager(const QString& folder) : m_szExeDir(folder)
{
    if (!m_szExeDir.endsWith(QLatin1Char('/')))
        m_szExeDir += QLatin1Char('/');

    for (const QString& base : FindLanguageFiles(m_szExeDir)) {
        LoadLanguage(base);
        m_mapLanguages[base] = GetString(u"APP_LANGUAGE");
    }
    LoadLanguageAnsi("en");
    if (m_mapLanguages.empty())
        m_mapLanguages[QStringLiteral("en")] = QStringLiteral("English");
}

LocaleManager::~LocaleManager() = default;

QString LocaleManager::GetString(QAnyStringView key) const
{
    const QString k = key.toString();
    {
        std::lock_guard guard(m_lock);
        const auto it = m_mapStrings.find(k);
        if (it != m_mapStrings.end() && !it->second.isEmpty())
            return it->second;
    }
    return GetBuiltinString(k);
}

QString LocaleManager::GetBuiltinString(QAnyStringView key)
{
    const QStringView text = FindBuiltinText(key);
    // The table is static, so the string may point at it instead of copying.
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

void LocaleManager::SetLanguage(const QString& displayName)
{
    SetLanguage(displayName, m_mapLanguages);
}

void LocaleManager::SetLanguage(const QString& displayName, const TextMap& files)
{
    const QString previous = GetCurrentFileName();
    for (const auto& [base, name] : files) {
        LoadLanguage(base);
        if (GetString(u"APP_LANGUAGE") == displayName) {
            LoadLanguageFile();
            return;
        }
    }
    LoadLanguage(previous);
}

void LocaleManager::LoadLanguage(const QString& baseName)
{
    {
        std::lock_guard guard(m_lock);
        m_szCurrentFile = baseName;
    }
    LoadLanguageFile();
}

void LocaleManager::LoadLanguageAnsi(const QByteArray& baseName)
{
    LoadLanguage(DecodeFileName(baseName));
}

void LocaleManager::LoadLanguageFile()
{
    // Only a regular file: opening a pipe or a device of that name could block for ever.
    const QString path = BuildLanguageFilePath();
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size < 0 || size > kMaxFileBytes)
        return;
    const QByteArray data = file.read(size);
    if (data.size() != size)
        return;
    TextMap strings = ParseLanguageData(data);
    std::lock_guard guard(m_lock);
    m_mapStrings.swap(strings);
}

QString LocaleManager::BuildLanguageFilePath() const
{
    std::lock_guard guard(m_lock);
    return m_szExeDir + m_szCurrentFile + QLatin1String(".lan");
}

QString LocaleManager::GetCurrentFileName() const
{
    std::lock_guard guard(m_lock);
    return m_szCurrentFile;
}

LocaleManager::TextMap LocaleManager::ParseLanguageData(QByteArrayView data)
{
    TextMap strings;
    // The first two bytes are the byte-order mark, taken on trust; a final odd byte is ignored.
    if (data.size() < 2)
        return strings;
    const qsizetype n = (data.size() - 2) / 2;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + 2;
    std::u16string text(size_t(n), u'\0');
    for (qsizetype i = 0; i < n; ++i)
        text[size_t(i)] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));

    auto toQString = [&](size_t from, size_t to) {
        return QString(reinterpret_cast<const QChar*>(text.data() + from), qsizetype(to - from));
    };
    // The first entry starts at the very first character: nothing is skipped before it. A key
    // runs to the first "=", so a line without one becomes the front of the next entry's key.
    size_t pos = 0;
    for (;;) {
        const size_t eq = text.find(u'=', pos);
        if (eq == std::u16string::npos)
            break;
        const size_t cr = text.find(u'\r', eq + 1);
        if (cr == std::u16string::npos)
            break; // an entry without a line end after its "=" is dropped
        strings.insert_or_assign(toQString(pos, eq), toQString(eq + 1, cr));
        pos = cr + 1;
        while (pos < text.size() && IsSeparator(text[pos]))
            ++pos;
    }
    return strings;
}
