/*
 * Moves values between a dialog's controls and the member variables behind them, one direction per
 * DataExchange object, and reads numbers with strict parsers. Each exchange holds an
 * ExchangeGuard, whose count sits in a process-wide map keyed by dialog, so change handlers can
 * tell that the exchange, not the user, is editing. After a failure every transfer method returns
 * at once; Fail shows one warning through Services(), marks the exchange failed and focuses the
 * offending field. Number reads a field through Field and one of the Parse functions, while Range
 * only checks a value already read.
 */
#include "ui/framework/data_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>

#include "ui/framework/dialog_services.h"

namespace {

// Dialogs whose controls an exchange is writing, with the number of guards on each.
std::unordered_map<const QWidget*, int>& GuardedDialogs()
{
    // Function-local static, so the map exists before the first guard is built; a dialog stays in
    // it only while its count is above zero.
    static std::unordered_map<const QWidget*, int> dialogs;
    return dialogs;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads an integer in [min, max]: blanks, a sign when `sign` allows one, digits, blanks.
std::optional<int64_t> ParseInteger(const QString& text, bool sign, int64_t min, int64_t max)
{
    // Traced with a sign allowed: " -12 " skips one blank, takes the '-', reads 12, skips the
    // trailing blank, reaches n and returns -12; "1 2" stops at the inner blank and fails because
    // i is not n.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (sign && i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n || !IsDigit(text[i]))
        return std::nullopt;
    // Magnitudes are capped just above what any of our types holds, so long texts cannot wrap.
    constexpr int64_t cap = int64_t(1) << 40;
    int64_t magnitude = 0;
    for (; i < n && IsDigit(text[i]); ++i)
        magnitude = std::min(cap, magnitude * 10 + (text[i].unicode() - u'0'));
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        return std::nullopt;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

// A number as a field shows it; a double with fifteen significant digits, as the
// class library writes one.
QString Shown(double value)
{
    // %.15g shows 0.1 as "0.1" and 1.0/3 as "0.333333333333333", with no trailing zeros.
    return QString::asprintf("%.15g", value);
}

template <class T> QString Shown(T value)
{
    return QString::number(value);
}

} // namespace

std::optional<uint32_t> ParseUnsigned(const QString& text)
{
    // No sign is allowed, so "-0" and "+5" both fail.
    const auto v = ParseInteger(text, false, 0, std::numeric_limits<uint32_t>::max());
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

std::optional<int32_t> ParseSigned(const QString& text)
{
    const auto v = ParseInteger(text, true, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
    return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
}

std::optional<double> ParseDouble(const QString& text)
{
    // Blanks, then [sign] digits [. digits] [e [sign] digits] with at least one mantissa digit,
    // then blanks. No "inf", "nan" or hexadecimal forms.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    int digits = 0;
    for (; i < n && IsDigit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == QLatin1Char('.'))
        for (++i; i < n && IsDigit(text[i]); ++i)
            ++digits;
    // A lone "." or a lone sign has no digit and fails here.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
            ++i;
        // An exponent marker needs digits after it: "1e" and "1e+" fail.
        if (i == n || !IsDigit(text[i]))
            return std::nullopt;
        while (i < n && IsDigit(text[i]))
            ++i;
    }
    const qsizetype end = i;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i != n)
        return std::nullopt;

    // from_chars reads the C locale's form whatever the process locale is; it takes no "+".
    QByteArray number = text.mid(start, end - start).toLatin1();
    if (number.startsWith('+'))
        number.remove(0, 1);
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(number.constData(), number.constData() + number.size(), value);
    // A value too large for a double, such as "1e400", is refused here, and the member keeps its
    // value.
    if (ec != std::errc() || ptr != number.constData() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

ExchangeGuard::ExchangeGuard(QWidget* dialog) : m_dialog(dialog)
{
    // operator[] inserts the dialog with a count of zero on its first guard, so nested guards only
    // raise the count.
    ++GuardedDialogs()[m_dialog];
}

ExchangeGuard::~ExchangeGuard()
{
    auto& dialogs = GuardedDialogs();
    const auto it = dialogs.find(m_dialog);
    // Only the guard that brings the count to zero removes the dialog, so an outer guard still
    // reports Active after an inner one ends.
    if (it != dialogs.end() && --it->second <= 0)
        dialogs.erase(it);
}

bool ExchangeGuard::Active(const QWidget* dialog)
{
    return GuardedDialogs().count(dialog) != 0;
}

DataExchange::DataExchange(QWidget* dialog, bool saveAndValidate)
    : m_dialog(dialog), m_save(saveAndValidate), m_guard(dialog)
{}

bool DataExchange::IsSaving() const
{
    return m_save;
}

bool DataExchange::ok() const
{
    return m_ok;
}

void DataExchange::Fail(QWidget* control, const QString& message)
{
    m_ok = false;
    Services().ShowMessage(m_dialog, message, QCoreApplication::applicationName(),
                           QMessageBox::Warning, QMessageBox::Ok);
    // The focus goes to the field only after the box has closed and given the focus back.
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    // A line edit gets its whole text selected; an editable combo box selects the text of its
    // inner line edit.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

void DataExchange::Check(QAbstractButton* box, int32_t& value)
{
    if (!Running())
        return;
    auto* check = qobject_cast<QCheckBox*>(box);
    if (m_save) {
        // A check box saves its tri-state as 0, 1 or 2; any other button saves only 1 or 0.
        if (check)
            value = check->checkState() == Qt::Checked            ? 1
                    : check->checkState() == Qt::PartiallyChecked ? 2
                                                                  : 0;
        else
            value = box->isChecked() ? 1 : 0;
        return;
    }
    // A value outside 0..2 shows as clear, as the class library does.
    const int32_t state = value >= 0 && value <= 2 ? value : 0;
    if (check)
        check->setCheckState(state == 1   ? Qt::Checked
                             : state == 2 ? Qt::PartiallyChecked
                                          : Qt::Unchecked);
    else
        box->setChecked(state != 0);
}

void DataExchange::Text(QWidget* control, QString& value)
{
    if (!Running())
        return;
    // Controls of other types are left alone in both directions.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (m_save)
            value = edit->text();
        else if (edit->text() != value) // an unchanged text keeps the caret and selection
            edit->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (m_save)
            value = label->text();
        else if (label->text() != value)
            label->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (m_save) {
            value = combo->currentText();
        } else if (combo->isEditable()) {
            if (combo->currentText() != value)
                combo->setEditText(value);
        } else {
            // A drop list selects the first entry that starts with the text, in any case.
            const int index = combo->findText(value, Qt::MatchStartsWith);
            // With no matching entry the drop list keeps its current selection.
            if (index >= 0)
                combo->setCurrentIndex(index);
        }
    }
}

template <class T, class Parse>
void DataExchange::Field(QLineEdit* edit, T& value, Parse parse, const QString& message)
{
    if (!Running())
        return;
    if (!m_save) {
        const QString text = Shown(value);
        if (edit->text() != text) // an unchanged text keeps the caret and selection
            edit->setText(text);
        return;
    }
    // On a failed parse the member is not written, and Fail stops every later call of this
    // exchange.
    if (const auto v = parse(edit->text()))
        value = *v;
    else
        Fail(edit, message);
}

void DataExchange::Number(QLineEdit* edit, uint8_t& value)
{
    Field(
        edit, value,
        [](const QString& text) {
            // A value that parses as unsigned but exceeds 255, such as "300", fails with the byte
            // message, not the general one.
            const auto v = ParseUnsigned(text);
            return v && *v <= 255 ? std::optional<uint8_t>(uint8_t(*v)) : std::nullopt;
        },
        QStringLiteral("Enter an integer between 0 and 255."));
}

void DataExchange::Number(QLineEdit* edit, uint32_t& value)
{
    Field(edit, value, ParseUnsigned, QStringLiteral("Enter a positive integer."));
}

void DataExchange::Number(QLineEdit* edit, int32_t& value)
{
    Field(edit, value, ParseSigned, QStringLiteral("Enter an integer."));
}

void DataExchange::Number(QLineEdit* edit, double& value)
{
    Field(edit, value, ParseDouble, QStringLiteral("Enter a number."));
}

template <class T>
void DataExchange::Bounds(QLineEdit* edit, T value, T min, T max, const char* kind)
{
    if (!Running() || !m_save)
        return;
    // Example: a value of 12 with min 1 and max 10 shows "Enter an integer between 1 and 10.".
    // Range does nothing when loading, or after an earlier failure such as a failed Number read,
    // because Running() is then false.
    if (value < min || value > max)
        Fail(edit, QStringLiteral("Enter %1 between %2 and %3.")
                       .arg(QLatin1String(kind), Shown(min), Shown(max)));
}

void DataExchange::Range(QLineEdit* edit, uint32_t value, uint32_t min, uint32_t max)
{
    Bounds(edit, value, min, max, "an integer");
}

void DataExchange::Range(QLineEdit* edit, int32_t value, int32_t min, int32_t max)
{
    Bounds(edit, value, min, max, "an integer");
}

void DataExchange::Range(QLineEdit* edit, double value, double min, double max)
{
    Bounds(edit, value, min, max, "a number");
}

void DataExchange::ComboIndex(QComboBox* combo, int& index)
{
    if (!Running())
        return;
    // Loading -1 leaves the combo with no current item.
    if (m_save)
        index = combo->currentIndex();
    else if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void DataExchange::Radio(QAbstractButton* first, int& index)
{
    if (!Running())
        return;
    // The group: the buttons of first's button group, or else first and the radio buttons that
    // directly follow it among its siblings.
    QList<QAbstractButton*> buttons;
    QButtonGroup* group = first->group();
    if (group) {
        buttons = group->buttons();
    } else {
        bool started = false;
        // Non-widget children are skipped; the walk ends at the first widget after first that is
        // not a radio button.
        for (QObject* child : first->parent()->children()) {
            if (child == first)
                started = true;
            if (!started || !child->isWidgetType())
                continue;
            if (child != first && !qobject_cast<QRadioButton*>(child))
                break;
            buttons << static_cast<QAbstractButton*>(child);
        }
    }
    if (m_save) {
        // With no button checked the index saves as -1; if several are checked, the last one wins.
        index = -1;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked())
                index = i;
        return;
    }
    // Exclusive buttons refuse to be cleared; -1 must clear them all.
    const bool exclusive = group && group->exclusive();
    if (group)
        group->setExclusive(false);
    // Auto-exclusive buttons are unhooked one at a time, so each setChecked applies as asked; an
    // index outside the list unchecks every button.
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton* b = buttons[i];
        const bool autoExclusive = b->autoExclusive();
        b->setAutoExclusive(false);
        b->setChecked(i == index);
        b->setAutoExclusive(autoExclusive);
    }
    if (group)
        group->setExclusive(exclusive);
}

void DataExchange::Slider(QSlider* slider, int& value)
{
    if (!Running())
        return;
    // On load QSlider clamps a value outside its range to the nearest end, so the member and the
    // slider can differ until the next save.
    if (m_save)
        value = slider->value();
    else
        slider->setValue(value);
}
