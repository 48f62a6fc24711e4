#pragma once

#include <cstdint>
#include <optional>

#include <QString>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QSlider;
class QWidget;

// While an exchange writes into a dialog's controls, the controls' change handlers must not
// run: dialogs test ExchangeGuard::Active(this) at the top of their change handlers. Guards
// nest. GUI thread only.
class ExchangeGuard {
public:
    explicit ExchangeGuard(QWidget* dialog);
    ~ExchangeGuard();
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;
    static bool Active(const QWidget* dialog);

private:
    const QWidget* m_dialog;
};

// The class library's data exchange. One object per exchange; after the first failure every
// further call does nothing; a failure shows the class library's message once (through
// Services().ShowMessage, exclamation icon, OK, caption = application name), focuses the
// control (an edit also gets its text selected) and makes ok() false. The object holds an
// ExchangeGuard on the dialog for its whole life.
//
// A number is read as the class library reads it: optional blanks, optional sign (unsigned:
// none), digits, optional blanks, nothing else; a number too large for its type fails like a
// non-number, and the member keeps its value.
class DataExchange {
public:
    DataExchange(QWidget* dialog, bool saveAndValidate); // save: controls -> members
    bool IsSaving() const;
    bool ok() const;
    void Check(QAbstractButton* box, int32_t& value); // 32-bit BOOL: check state (0, 1, 2)
    void Text(QWidget* control, QString& value);      // QLineEdit / QLabel / QComboBox edit text
    void Number(QLineEdit* edit, uint8_t& value);     // a byte: 0..255, else the byte message
    void Number(QLineEdit* edit, uint32_t& value);
    void Number(QLineEdit* edit, int32_t& value);
    void Number(QLineEdit* edit, double& value);
    void Range(QLineEdit* edit, uint32_t value, uint32_t min, uint32_t max); // saving only
    void Range(QLineEdit* edit, int32_t value, int32_t min, int32_t max);
    void Range(QLineEdit* edit, double value, double min, double max);
    void ComboIndex(QComboBox* combo, int& index);
    void Radio(QAbstractButton* first, int& index); // a group of radio buttons following `first`
    void Slider(QSlider* slider, int& value);

private:
    bool Running() const { return m_ok; }
    void Fail(QWidget* control, const QString& message);
    // What the Number overloads share: `parse` reads the field when saving, or it fails
    // with `message`.
    template <class T, class Parse>
    void Field(QLineEdit* edit, T& value, Parse parse, const QString& message);
    // What the Range overloads share; `kind` names what is entered ("an integer").
    template <class T> void Bounds(QLineEdit* edit, T value, T min, T max, const char* kind);

    QWidget* m_dialog;
    bool m_save;
    bool m_ok = true;
    ExchangeGuard m_guard;
};

// The class library's number readers (the rules above); nullopt when the text is no number.
std::optional<uint32_t> ParseUnsigned(const QString& text);
std::optional<int32_t> ParseSigned(const QString& text);
std::optional<double> ParseDouble(const QString& text);
