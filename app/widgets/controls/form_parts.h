#pragma once

#include "brands.h"
#include "data/db/date_time.h"
#include "data/db/errors.h"
#include "themes.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ulvek {

class BrandAppBar;
class LayoutWatcher;

// ---- texts every screen shares

// "Tue, Mar 5, 2024", with withTime "Tue, Mar 5, 2024, 12:07 AM": fixed US-English names, whatever the
// system's language. The moment is shown in the time it holds (a UTC moment in UTC); nothing is converted.
QString formatDate(const DateTime& value, bool withTime = false);
QString formatDate(const QDateTime& value, bool withTime = false);

// The message for a mileage the user typed, or none when it is one: a whole number from 0 to 2,000,000,
// blanks around it allowed.
std::optional<QString> odometerCheck(const std::optional<QString>& text);

// An amount as people type it: "89.99", "1,234.50" (thousands groups) or "12,5" (a decimal comma).
// None for an empty text and for anything else ("1,2345", "1.234,5", ".").
std::optional<double> parseAmount(const std::optional<QString>& text);

// Empty is fine; else an amount from 0 to 1,000,000, or the message.
std::optional<QString> costCheck(const QString& text, const QString& message);

// The trimmed text, or none when nothing is left: how optional texts are saved.
std::optional<QString> optionalText(const QString& text);
// The trimmed text as a whole decimal number, or none.
std::optional<qint64> wholeNumber(const QString& text);

// How a segmented selector is drawn in the narrow layout: smaller labels, tight padding, compact rows.
struct SegmentStyle {
    double labelPixelSize = 12.5;
    int horizontalPadding = 2;
    int verticalPadding = 0;
    bool compact = true;

    bool operator==(const SegmentStyle&) const = default;
};
// The compact style in the narrow layout; none (the selector's own style) otherwise.
std::optional<SegmentStyle> segmentStyle(const QWidget* context);
// The chosen segment carries a check mark only outside the narrow layout.
bool segmentShowsCheckMark(const QWidget* context);

// ---- dialogs

// A dialog's content: a column with the dialogs' margins and its title first. It asks for a comfortable
// width; the dialog frame narrows it in a small window and the texts wrap.
class DialogContent : public QWidget {
public:
    DialogContent(int width, const QString& title);
    QSize sizeHint() const override;

    QVBoxLayout* column() const { return column_; }
    QLabel* title() const { return title_; }

    struct Buttons {
        QPushButton* dismiss;
        QPushButton* act;
    };
    // The buttons at its foot, right-aligned: a text button that dismisses it, then the one that acts.
    Buttons addButtons(const QString& dismiss, const QString& act, const char* actLook = "filled");

private:
    int width_;
    QVBoxLayout* column_;
    QLabel* title_;
};

// ---- confirm dialogs

// The two answers of every confirm dialog; each takes any widget inside the dialog and closes the
// dialog with true or false. Closing it any other way (Escape, a click beside it) gives no answer,
// which askToConfirm counts as false.
void confirmYes(QWidget* dialogContext);
void confirmNo(QWidget* dialogContext);
// Closes the in-window dialog that the widget is part of, with a result; nothing when it is in none.
void closeDialogOf(QWidget* inside, const QVariant& result);

struct ConfirmQuestion {
    QString title; // "Remove this car?"
    QString text;  // what is lost
    QString verb;  // the red button: "Remove", "Delete"
    // A question that loses nothing asks with a filled button instead.
    const char* verbLook = "danger";
    QString dismiss = QStringLiteral("Cancel");
};
// The dialog's content: the question, the text, the dismiss button and the verb button.
QWidget* makeConfirmDialog(const ConfirmQuestion& question);
// Shows the question over the widget's page and waits: true only for the verb button. False too when
// the widget is in no navigator. The caller checks its own QPointer afterwards.
QCoro::Task<bool> askToConfirm(QWidget* from, ConfirmQuestion question);

// ---- form parts

// A heading inside a form: upper case, in the accent (the section colour in a tinted form), weight 600,
// letter spacing 2, with 8 above and 12 below.
class FormSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int gapAbove = 8;
    static constexpr int gapBelow = 12;

    explicit FormSection(const QString& title, QWidget* parent = nullptr);

    // The title as shown (upper case).
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// Two parts side by side, each half of the width, aligned at their tops; 10 apart in the narrow layout,
// 16 otherwise, and 16 below the row.
class FieldPair : public QWidget {
    Q_OBJECT

public:
    static constexpr int phoneGap = 10;
    static constexpr int wideGap = 16;
    static constexpr int gapBelow = 16;

    // Takes ownership of both.
    FieldPair(QWidget* first, QWidget* second, QWidget* parent = nullptr);

    QWidget* first() const { return first_; }
    QWidget* second() const { return second_; }
    int gap() const;

private:
    void applyLayout(bool phone);

    QWidget* first_;
    QWidget* second_;
    LayoutWatcher* watcher_;
};

// What a text field lets through as it is typed.
enum class TextInput {
    Text,
    Capitals,    // every letter upper-cased as it is typed
    WholeNumber, // digits only
    Money,       // 0-9, "." and ","
};

using FieldValidator = std::function<std::optional<QString>(const QString& text)>;

struct TextFieldOptions {
    QString label;    // " *" is added when required
    QString hint{};   // shown in the empty field
    QString helper{}; // a line under the field
    bool required = false;
    TextInput input = TextInput::Text;
    QString prefix{};     // "$ "
    QString suffix{};     // "miles"
    int maxLength = 0;    // 0: no limit
    bool counter = false; // "3/17" under the field
    FieldValidator validator{};
};

// A labelled text field of a record form. Its message changes only when the form validates it, never
// while the user types.
class FormTextField : public QWidget {
    Q_OBJECT

public:
    explicit FormTextField(TextFieldOptions options, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    QString labelText() const;

    // Runs the validator and shows its message under the field (or clears it); true when valid.
    bool validate();
    std::optional<QString> errorText() const { return error_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* helperLabel() const { return helperLabel_; }

signals:
    // Enter pressed in the field.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showError(std::optional<QString> message);
    void updateCounter();
    void placeAffixes();

    TextFieldOptions options_;
    QLabel* label_;
    QLineEdit* edit_;
    QLabel* prefixLabel_ = nullptr;
    QLabel* suffixLabel_ = nullptr;
    QWidget* errorFrame_;
    QLabel* helperLabel_;
    QLabel* errorLabel_;
    QLabel* counterLabel_ = nullptr;
    std::optional<QString> error_;
};

// A labelled notes box of a record form, from minLines tall growing to maxLines as the text does; Tab
// moves on rather than typing a tab.
class FormNotesField : public QWidget {
    Q_OBJECT

public:
    FormNotesField(const QString& label, int minLines, int maxLines, QWidget* parent = nullptr);

    QPlainTextEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);

private:
    QPlainTextEdit* edit_;
};

// All text fields of one form, validated together: each shows its own message.
class FormValidation {
public:
    void add(FormTextField* field);
    // Validates every field (not stopping at the first), true when all are valid.
    bool validateAll();
    // The fields that show a message now.
    std::vector<FormTextField*> failing() const;

private:
    std::vector<QPointer<FormTextField>> fields_;
};

// ---- the record form page

// The frame of every record form: the carmaker's app bar with the form's title and, when editing, a
// delete action; a body centred and at most 640 wide holding one scrolling list (padded 16 in the
// narrow layout, 24 otherwise) that ends in the Save button. Saving and deleting follow one pattern:
// one save at a time, the failure texts, the debug log lines, and nothing touched once the page is
// gone.
class RecordFormPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxBodyWidth = 640;
    static constexpr int phonePadding = 16;
    static constexpr int widePadding = 24;
    static constexpr int groupGap = 16;

    static QString saveFailedText() { return QStringLiteral("Couldn't save. Please try again."); }
    static QString deleteFailedText() { return QStringLiteral("Couldn't remove it. Please try again."); }

    struct DeleteAction {
        QString tooltip; // names what it deletes: "Remove this car"
        std::function<void()> run;
    };

    RecordFormPage(const Brand& brand, const QString& title, std::optional<DeleteAction> deleteAction,
                   QWidget* parent = nullptr);
    ~RecordFormPage() override;

    BrandAppBar* appBar() const { return appBar_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* body() const { return body_; }
    QPushButton* saveButton() const { return saveButton_; }
    QWidget* deleteButton() const { return deleteButton_; }
    FormValidation& validation() { return validation_; }

    // Building the list, in the form's order.
    FormSection* addSection(const QString& title);
    void addPart(QWidget* part);
    void addGap(int height = groupGap);
    // The gap of 24 and the full-width Save button with its check mark.
    QPushButton* addSaveButton(const QString& label);
    // Tints the form's list in a section colour (&Palette::serviceTint, ...): its headings, buttons and
    // fields take the section's accent.
    void setTint(QColor Palette::*tint);
    // Gives the field the keyboard focus once the page is shown, unless the window is narrow.
    void focusWhenShown(QWidget* field);

    bool isSaving() const { return saving_; }
    // Whether the page is still on the navigator's stack: what every step checks after waiting.
    bool isStillShown() const;
    // Closes the page with a result (none after a save).
    void closeForm(const QVariant& result = {});

    // The form's save: returns true when it wrote (the page then closes), false when a check failed
    // (the page stays). A failure is logged and shown; the saving flag is cleared unless the page is gone.
    // The writing may outlive the page, so it is a static coroutine that takes what it needs by value
    // (and a QPointer to the page where it must come back to it), never a member coroutine on `this`.
    using SaveNow = std::function<QCoro::Task<bool>()>;
    void save(SaveNow saveNow);
    // Asks first; on yes runs the delete, which gives the result the page closes with. A failure is
    // logged and shown, and the page stays.
    using DeleteNow = std::function<QCoro::Task<QVariant>()>;
    void confirmAndDelete(ConfirmQuestion question, DeleteNow deleteNow);

signals:
    void savingChanged(bool saving);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<> runSave(QPointer<RecordFormPage> self, SaveNow saveNow);
    static QCoro::Task<> runDelete(QPointer<RecordFormPage> self, ConfirmQuestion question, DeleteNow deleteNow);
    void setSaving(bool saving);
    // The keyboard stays in the form: on the first field with a message, else on Save.
    void focusAfterFailedSave();
    void applyLayout(bool phone);

    BrandAppBar* appBar_;
    QWidget* deleteButton_ = nullptr;
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* list_;
    QPushButton* saveButton_ = nullptr;
    LayoutWatcher* watcher_;
    FormValidation validation_;
    QPointer<QWidget> focusField_;
    bool saving_ = false;
};

} // namespace ulvek
