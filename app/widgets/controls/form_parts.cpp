/*
 * Supplies what the record forms share: date and number texts, checks of typed values, yes/no
 * dialogs, labelled fields and the scrolling page that holds them. Each field keeps its last
 * error, which FormValidation reads to find the fields that failed. A save locks the page's Save
 * button, awaits the caller's coroutine, then closes the page or puts the keyboard where the user
 * has to act. A delete asks first and runs only after a yes. Both hold the page through a
 * QPointer, because it may be closed and destroyed while they wait.
 */
#include "widgets/controls/form_parts.h"
#include "data/db/logging.h"

#include "fonts.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <array>

namespace ulvek {

// ---- texts

namespace {

// Monday comes first because QDate::dayOfWeek() counts from 1 for Monday to 7 for Sunday;
// formatDate subtracts 1 to get the index.
constexpr std::array<const char*, 7> weekdayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The highest reading odometerCheck accepts: 2,000,000 passes, 2,000,001 does not.
constexpr qint64 mostMiles = 2'000'000;

} // namespace

// The names come from the tables above and not from the system's locale, so the text is the same
// everywhere: 4 March 2024 at 15:05 gives "Mon, Mar 4, 2024", and with the time "Mon, Mar 4, 2024,
// 3:05 PM". An invalid date gives an empty string.
QString formatDate(const QDateTime& value, bool withTime)
{
    const QDate date = value.date();
    if (!date.isValid())
        return {};
    const int year = date.year();
    // Years are filled up to four digits, so 987 becomes "0987"; a negative year is written as it
    // is.
    const QString yearText =
        year >= 0 ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')) : QString::number(year);
    QString text =
        QStringLiteral("%1, %2 %3, %4")
            .arg(QLatin1String(weekdayNames[date.dayOfWeek() - 1]), QLatin1String(monthNames[date.month() - 1]))
            .arg(date.day())
            .arg(yearText);
    if (withTime) {
        const QTime time = value.time();
        // Hours 0 and 12 both show as 12, told apart by AM and PM: 0:30 is "12:30 AM", 12:30 is
        // "12:30 PM", 15:30 is "3:30 PM".
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        text += QStringLiteral(", %1:%2 %3")
                    .arg(hour)
                    .arg(time.minute(), 2, 10, QLatin1Char('0'))
                    .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    return text;
}

QString formatDate(const DateTime& value, bool withTime)
{
    return formatDate(value.toQDateTime(), withTime);
}

// Gives the message to show, or none when the reading is fine. A missing text counts as an empty
// one and is refused, so this check also makes the field mandatory.
std::optional<QString> odometerCheck(const std::optional<QString>& text)
{
    // Sign and digits are captured apart, so the sign is known even when the digits overflow.
    // Separators are not accepted: "12,000" gets the first message.
    static const QRegularExpression whole(QStringLiteral("^([+-]?)(\\d+)$"));
    const QString trimmed = text.value_or(QString()).trimmed();
    const auto match = whole.match(trimmed);
    if (!match.hasMatch())
        return QStringLiteral("Enter the odometer reading");
    const bool negative = match.captured(1) == QLatin1String("-");
    bool fits = false;
    const qint64 magnitude = match.captured(2).toLongLong(&fits);
    // A number too long for any counter is still a number: its sign decides the message.
    if (negative && (!fits || magnitude > 0))
        return QStringLiteral("Use a number of 0 or more");
    // A number that does not fit and gets this far has no minus, so it can only be too large. "-0"
    // passes, as its magnitude is 0.
    if (!fits || magnitude > mostMiles)
        return QStringLiteral("That is more miles than any car has");
    return std::nullopt;
}

// Reads an amount with either kind of comma: "1,234.50" gives 1234.5, "1,234" gives 1234 and
// "12,5" gives 12.5. Blank text and anything unreadable both give none, so a caller that must tell
// them apart checks for blank first, as costCheck does.
std::optional<double> parseAmount(const std::optional<QString>& text)
{
    // The two comma patterns cannot both match: this one wants exactly three digits after each
    // comma, the next one or two digits after a single comma. "1,23,4" fits neither and is
    // refused.
    static const QRegularExpression thousands(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d+)?$"));
    static const QRegularExpression decimalComma(QStringLiteral("^\\d*,\\d{1,2}$"));
    static const QRegularExpression plain(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
    QString value = text.value_or(QString()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    if (value.contains(QLatin1Char(','))) {
        if (thousands.match(value).hasMatch())
            value.remove(QLatin1Char(','));
        else if (decimalComma.match(value).hasMatch())
            value.replace(QLatin1Char(','), QLatin1Char('.'));
        else
            return std::nullopt;
    }
    if (!plain.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double amount = value.toDouble(&ok);
    // A row of digits too long for a double passes the pattern and is turned away here.
    if (!ok)
        return std::nullopt;
    return amount;
}

// Blank is accepted, because a cost may be left out. Unreadable, negative and too large amounts
// share the caller's message; 1,000,000 itself still passes.
std::optional<QString> costCheck(const QString& text, const QString& message)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> amount = parseAmount(text);
    if (!amount || *amount < 0 || *amount > 1'000'000)
        return message;
    return std::nullopt;
}

// Text of nothing but spaces becomes none, so a blank field is not taken for a value. Spaces
// inside the text stay.
std::optional<QString> optionalText(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Sets no range of its own, unlike odometerCheck: negative numbers pass, and only what does not
// fit 64 bits is refused. "12.0" and "1,000" give none.
std::optional<qint64> wholeNumber(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<SegmentStyle> segmentStyle(const QWidget* context)
{
    if (!isPhone(context))
        return std::nullopt;
    return SegmentStyle{};
}

bool segmentShowsCheckMark(const QWidget* context)
{
    return !isPhone(context);
}

// ---- confirm dialogs

void closeDialogOf(QWidget* inside, const QVariant& result)
{
    Navigator* navigator = Navigator::of(inside);
    if (!navigator)
        return;
    // Only a route of the Dialog kind is closed. Called from a widget on an ordinary page, this
    // does nothing, so a stray call cannot close the page.
    Route* route = navigator->routeOf(inside);
    if (route && route->kind() == RouteKind::Dialog)
        route->close(result);
}

// The value given here is what askToConfirm receives from showDialog; confirmNo sends false the
// same way.
void confirmYes(QWidget* dialogContext)
{
    closeDialogOf(dialogContext, QVariant(true));
}

void confirmNo(QWidget* dialogContext)
{
    closeDialogOf(dialogContext, QVariant(false));
}

// The title is made without a parent; it gets this widget as its parent when the layout takes it
// in.
DialogContent::DialogContent(int width, const QString& title)
    : width_(width), column_(new QVBoxLayout(this)), title_(new QLabel(title))
{
    column_->setContentsMargins(24, 22, 24, 16);
    column_->setSpacing(0);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(pixelFont(19, QFont::DemiBold));
    title_->setProperty("role", QStringLiteral("text"));
    column_->addWidget(title_);
}

// The width is fixed and the height follows from it, because wrapped text needs more lines the
// narrower it is. The widget's own hint would give a height that belongs to some other width.
QSize DialogContent::sizeHint() const
{
    return {width_, column_->hasHeightForWidth() ? column_->totalHeightForWidth(width_) : QWidget::sizeHint().height()};
}

// Appends to the end of the column, so it is called after the dialog's other content. The stretch
// in front pushes both buttons to the right, with the dismissing one first.
DialogContent::Buttons DialogContent::addButtons(const QString& dismiss, const QString& act, const char* actLook)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    const Buttons buttons{new QPushButton(dismiss), new QPushButton(act)};
    buttons.dismiss->setProperty("look", QStringLiteral("text"));
    buttons.act->setProperty("look", QString::fromLatin1(actLook));
    for (QPushButton* button : {buttons.dismiss, buttons.act}) {
        button->setMinimumHeight(40);
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    column_->addLayout(row);
    return buttons;
}

// The dialog comes back without a parent and not yet shown; askToConfirm passes it to the
// navigator. Both buttons answer by closing the route that holds the content, so they do nothing
// before it is shown.
QWidget* makeConfirmDialog(const ConfirmQuestion& question)
{
    auto* content = new DialogContent(380, question.title);
    content->setObjectName(QStringLiteral("confirmDialog"));
    content->title()->setObjectName(QStringLiteral("confirmTitle"));
    QVBoxLayout* column = content->column();
    column->addSpacing(14);

    auto* text = new QLabel(question.text);
    text->setObjectName(QStringLiteral("confirmText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(pixelFont(14));
    text->setProperty("role", QStringLiteral("soft"));
    column->addWidget(text);
    column->addSpacing(22);

    // The names are bound by position: dismiss is the first member of Buttons, act the second.
    // Swapping them there would turn the answers round here.
    const auto [cancel, yes] = content->addButtons(question.dismiss, question.verb, question.verbLook);
    cancel->setObjectName(QStringLiteral("confirmNo"));
    yes->setObjectName(QStringLiteral("confirmYes"));

    QObject::connect(cancel, &QPushButton::clicked, content, [content] { confirmNo(content); });
    QObject::connect(yes, &QPushButton::clicked, content, [content] { confirmYes(content); });
    return content;
}

// Answers true only for a pressed yes button. Without a navigator there is no one to ask, and the
// answer is no, so the action in question does not run.
QCoro::Task<bool> askToConfirm(QWidget* from, ConfirmQuestion question)
{
    Navigator* navigator = Navigator::of(from);
    if (!navigator)
        co_return false;
    const QVariant answer = co_await navigator->showDialog(makeConfirmDialog(question));
    // A dialog closed without an answer may give an empty QVariant; the type check makes
    // everything but a real bool count as no.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

// ---- FormSection

namespace {

QFont sectionFont()
{
    QFont font = pixelFont(12, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return font;
}

} // namespace

// The capitals are stored, not made while painting, so that sizeHint measures the same text
// paintEvent draws.
FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent), text_(title.toUpper())
{
    setFont(sectionFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize FormSection::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), gapAbove + metrics.height() + gapBelow};
}

// A least width of 0 lets a long title be cut with an ellipsis in a narrow form, where its full
// width would force the form wider.
QSize FormSection::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void FormSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(paletteOf(this).accent);
    const QFontMetrics metrics(font());
    // The text band starts below gapAbove; what sizeHint adds as gapBelow stays empty beneath it.
    const QRect line(0, gapAbove, width(), metrics.height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text_, Qt::ElideRight, width()));
}

// ---- FieldPair

FieldPair::FieldPair(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), first_(first), second_(second), watcher_(new LayoutWatcher(this, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, gapBelow);
    row->addWidget(first_, 1, Qt::AlignTop);
    row->addWidget(second_, 1, Qt::AlignTop);
    // Same stretch and same horizontal policy for both, so the width is shared evenly whatever
    // policy each part came with.
    for (QWidget* part : {first_, second_}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        part->setSizePolicy(policy);
        part->setMinimumWidth(0);
    }
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &FieldPair::applyLayout);
    // The signal reports later changes only, so the first spacing is set by hand.
    applyLayout(watcher_->phone());
}

int FieldPair::gap() const
{
    return layout()->spacing();
}

void FieldPair::applyLayout(bool phone)
{
    layout()->setSpacing(phone ? phoneGap : wideGap);
}

// ---- FormTextField

namespace {

class CapitalsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rejects nothing: it rewrites the text and moves the cursor, and the line edit takes over
    // both. With "aßc" and the cursor at 2, the left side becomes "ASS", the text "ASSC" and the
    // cursor 3.
    State validate(QString& input, int& cursor) const override
    {
        // The two sides apart: a letter whose capital is longer ("ß" is "SS") moves the cursor on with it,
        // so the next character lands after it.
        const QString before = input.left(cursor).toUpper();
        input = before + input.mid(cursor).toUpper();
        cursor = int(before.size());
        return Acceptable;
    }
};

// The field's border in the error colour, laid over the line edit so it works with any style.
class ErrorOutline : public QWidget {
public:
    explicit ErrorOutline(QWidget* parent) : QWidget(parent)
    {
        // The outline covers the whole edit, so clicks have to pass through it to reach the text.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(paletteOf(this).bad, 1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width of 1.5 on each side, so the stroke lies fully inside the widget and
        // is not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
};

// Plain text, so that a label or message containing markup is shown as typed. The label has no
// parent yet; a layout or setParent gives it one.
QLabel* smallLabel(const QString& role, int pixelSize = 12)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(pixelSize));
    label->setProperty("role", role);
    return label;
}

} // namespace

FormTextField::FormTextField(TextFieldOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    label_ = smallLabel(QStringLiteral("soft"), 13);
    label_->setText(labelText());
    column->addWidget(label_);

    edit_ = new QLineEdit;
    edit_->setFont(pixelFont(15));
    edit_->setMinimumHeight(44);
    edit_->setPlaceholderText(options_.hint);
    edit_->setAccessibleName(labelText());
    label_->setBuddy(edit_);
    // With 0 or less the line edit keeps Qt's own limit.
    if (options_.maxLength > 0)
        edit_->setMaxLength(options_.maxLength);
    switch (options_.input) {
    case TextInput::Text:
        break;
    case TextInput::Capitals:
        edit_->setValidator(new CapitalsValidator(edit_));
        break;
    case TextInput::WholeNumber:
        edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit_));
        edit_->setInputMethodHints(Qt::ImhDigitsOnly);
        break;
    case TextInput::Money:
        // Limits only which characters can be typed: "1,,2" gets through here and is refused by
        // parseAmount, so a money field still needs a check such as costCheck.
        edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), edit_));
        edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        break;
    }
    if (!options_.prefix.isEmpty()) {
        prefixLabel_ = smallLabel(QStringLiteral("muted"), 15);
        // Prefix and suffix lie inside the edit and outside any layout, so placeAffixes has to
        // position them.
        prefixLabel_->setParent(edit_);
        prefixLabel_->setText(options_.prefix);
        prefixLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (!options_.suffix.isEmpty()) {
        suffixLabel_ = smallLabel(QStringLiteral("muted"), 14);
        suffixLabel_->setParent(edit_);
        suffixLabel_->setText(options_.suffix);
        suffixLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    errorFrame_ = new ErrorOutline(edit_);
    errorFrame_->hide();
    // The edit's size is set by the layout; the filter is how this field learns of it and moves
    // what lies on top.
    edit_->installEventFilter(this);
    column->addWidget(edit_);

    auto* under = new QHBoxLayout;
    under->setContentsMargins(4, 0, 4, 0);
    under->setSpacing(8);
    helperLabel_ = smallLabel(QStringLiteral("muted"));
    helperLabel_->setWordWrap(true);
    helperLabel_->setText(options_.helper);
    helperLabel_->setVisible(!options_.helper.isEmpty());
    errorLabel_ = smallLabel(QStringLiteral("bad"));
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    // Helper and error share this row, and showError shows at most one of them.
    under->addWidget(helperLabel_, 1);
    under->addWidget(errorLabel_, 1);
    // The counter needs a limit to count against; without one it would read "5/0".
    if (options_.counter && options_.maxLength > 0) {
        counterLabel_ = smallLabel(QStringLiteral("muted"));
        counterLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
        under->addWidget(counterLabel_, 0, Qt::AlignRight | Qt::AlignTop);
        connect(edit_, &QLineEdit::textChanged, this, &FormTextField::updateCounter);
        // textChanged comes only with a change, so the first text, such as "0/40", is set here.
        updateCounter();
    }
    column->addLayout(under);

    // QLineEdit sends returnPressed only while its validator finds the text acceptable, and
    // submitted follows that.
    connect(edit_, &QLineEdit::returnPressed, this, &FormTextField::submitted);
    placeAffixes();
}

QString FormTextField::labelText() const
{
    return options_.required ? options_.label + QStringLiteral(" *") : options_.label;
}

QString FormTextField::text() const
{
    return edit_->text();
}

void FormTextField::setText(const QString& text)
{
    edit_->setText(text);
    // A text put in by the program leaves no selection and the cursor at its end.
    edit_->deselect();
    edit_->setCursorPosition(int(text.size()));
}

// Checks the text as it is now and shows the outcome at once. A field without a validator passes,
// and an error put there through showError is cleared.
bool FormTextField::validate()
{
    showError(options_.validator ? options_.validator(edit_->text()) : std::nullopt);
    return !error_;
}

// None clears the error and brings the helper text back. The message stays in error_, where
// FormValidation::failing finds it later without running the validator again.
void FormTextField::showError(std::optional<QString> message)
{
    error_ = std::move(message);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    helperLabel_->setVisible(!error_ && !options_.helper.isEmpty());
    errorFrame_->setVisible(error_.has_value());
    // Keeps the outline above the prefix and suffix, which are children of the same edit.
    errorFrame_->raise();
    label_->setProperty("role", error_ ? QStringLiteral("bad") : QStringLiteral("soft"));
    label_->update();
}

void FormTextField::updateCounter()
{
    if (counterLabel_)
        counterLabel_->setText(QStringLiteral("%1/%2").arg(edit_->text().size()).arg(options_.maxLength));
}

// Centres the affixes on the edit's height and narrows the text area so that typing does not run
// under them. In an edit 300 wide, a suffix 30 wide starts at 300 - 12 - 30 = 258 and reserves 38
// on the right.
void FormTextField::placeAffixes()
{
    const int inset = 12;
    int left = 0;
    int right = 0;
    if (prefixLabel_) {
        const QSize hint = prefixLabel_->sizeHint();
        prefixLabel_->setGeometry(inset, (edit_->height() - hint.height()) / 2, hint.width(), hint.height());
        left = hint.width();
    }
    if (suffixLabel_) {
        const QSize hint = suffixLabel_->sizeHint();
        suffixLabel_->setGeometry(edit_->width() - inset - hint.width(), (edit_->height() - hint.height()) / 2,
                                  hint.width(), hint.height());
        right = hint.width() + 8;
    }
    edit_->setTextMargins(left, 0, right, 0);
    errorFrame_->setGeometry(edit_->rect());
}

bool FormTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAffixes();
    // The event is only watched, not consumed, so the edit still handles it.
    return QWidget::eventFilter(watched, event);
}

// ---- FormNotesField

FormNotesField::FormNotesField(const QString& label, int minLines, int maxLines, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = smallLabel(QStringLiteral("soft"), 13);
    title->setText(label);
    column->addWidget(title, 0, Qt::AlignTop);
    edit_ = new QPlainTextEdit;
    edit_->setFont(pixelFont(15));
    // Tab moves on to the next field, where the editor would otherwise insert a tab character.
    edit_->setTabChangesFocus(true);
    edit_->setAccessibleName(label);
    const int line = QFontMetrics(edit_->font()).lineSpacing();
    const int frame = 2 * edit_->frameWidth() + int(2 * edit_->document()->documentMargin());
    edit_->setMinimumHeight(minLines * line + frame);
    edit_->setMaximumHeight(maxLines * line + frame);
    column->addWidget(edit_);
}

QString FormNotesField::text() const
{
    return edit_->toPlainText();
}

void FormNotesField::setText(const QString& text)
{
    edit_->setPlainText(text);
}

// ---- FormValidation

void FormValidation::add(FormTextField* field)
{
    fields_.emplace_back(field);
}

// Goes on after the first failure, so that every wrong field shows its own message. Fields
// destroyed since they were added are skipped.
bool FormValidation::validateAll()
{
    bool valid = true;
    for (const QPointer<FormTextField>& field : fields_) {
        if (field && !field->validate())
            valid = false;
    }
    return valid;
}

// Relies on the errors left by the last check and keeps the order of add(), so the front one is
// the field to go to first.
std::vector<FormTextField*> FormValidation::failing() const
{
    std::vector<FormTextField*> found;
    for (const QPointer<FormTextField>& field : fields_) {
        if (field && field->errorText())
            found.push_back(field);
    }
    return found;
}

// ---- RecordFormPage

RecordFormPage::RecordFormPage(const Brand& brand, const QString& title, std::optional<DeleteAction> deleteAction,
                               QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // The actions are made before the app bar, which takes them in its constructor.
    QList<QWidget*> actions;
    if (deleteAction) {
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteAction"));
        remove->setProperty("look", QStringLiteral("icon"));
        remove->setProperty("role", QStringLiteral("text"));
        remove->setIcon(iconOf(glyph::deleteOutline, paletteOf(this).text, 24));
        remove->setIconSize(QSize(24, 24));
        remove->setToolTip(deleteAction->tooltip);
        remove->setAccessibleName(deleteAction->tooltip);
        remove->setFixedSize(44, 44);
        // The function is copied into the connection, because the deleteAction parameter is gone
        // once the constructor returns.
        connect(remove, &QToolButton::clicked, this, [run = deleteAction->run] {
            if (run)
                run();
        });
        deleteButton_ = remove;
        actions.append(remove);
    }
    appBar_ = new BrandAppBar(brand, title, actions);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("formScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from the app bar straight to the first field; the fields scroll themselves into view.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* centre = new QWidget;
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("formBody"));
    body_->setMaximumWidth(maxBodyWidth);
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The body takes the width first (up to its limit); what is left is shared on both sides.
    row->addStretch(1);
    row->addWidget(body_, 1000);
    row->addStretch(1);
    list_ = new QVBoxLayout(body_);
    list_->setSpacing(0);
    list_->addStretch(1);
    scroll_->setWidget(centre);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(appBar_);
    page->addWidget(scroll_, 1);

    watcher_ = new LayoutWatcher(this, this);
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &RecordFormPage::applyLayout);
    // As in FieldPair, the signal covers later changes and the first margins are set by hand.
    applyLayout(watcher_->phone());
}

RecordFormPage::~RecordFormPage() = default;

void RecordFormPage::applyLayout(bool phone)
{
    const int padding = phone ? phonePadding : widePadding;
    list_->setContentsMargins(padding, padding, padding, padding);
}

FormSection* RecordFormPage::addSection(const QString& title)
{
    auto* section = new FormSection(title);
    addPart(section);
    return section;
}

void RecordFormPage::addPart(QWidget* part)
{
    // Everything goes before the closing stretch that keeps a short form at the top.
    list_->insertWidget(list_->count() - 1, part);
}

void RecordFormPage::addGap(int height)
{
    // Goes before the closing stretch, like the parts; behind it the gap would land at the bottom
    // of the page.
    list_->insertSpacing(list_->count() - 1, height);
}

// Parts stand in the order of the calls, so this comes after the last field.
QPushButton* RecordFormPage::addSaveButton(const QString& label)
{
    addGap(24);
    saveButton_ = new QPushButton(label);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setProperty("look", QStringLiteral("filled"));
    saveButton_->setProperty("role", QStringLiteral("onAccent"));
    saveButton_->setIcon(iconOf(glyph::check, paletteOf(this).text, 20));
    saveButton_->setIconSize(QSize(20, 20));
    saveButton_->setFont(pixelFont(15, QFont::DemiBold));
    // 16 above and below the label.
    saveButton_->setMinimumHeight(QFontMetrics(saveButton_->font()).height() + 32);
    saveButton_->setAutoDefault(false);
    // A button added while a save is running starts out disabled, in step with setSaving.
    saveButton_->setEnabled(!saving_);
    addPart(saveButton_);
    return saveButton_;
}

void RecordFormPage::setTint(QColor Palette::*tint)
{
    // takeWidget releases the content without deleting it; setWidget on its own would destroy the
    // old content along with all its fields.
    auto* tinted = new SectionTint(tint, scroll_->takeWidget());
    tinted->setAutoFillBackground(false);
    scroll_->setWidget(tinted);
    scroll_->viewport()->setAutoFillBackground(false);
}

// Only remembers the field; showEvent gives it the focus, and not on a phone. A second call before
// the page is shown replaces the first.
void RecordFormPage::focusWhenShown(QWidget* field)
{
    focusField_ = field;
}

void RecordFormPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!focusField_)
        return;
    // Once only, and after the page has been laid out in its window.
    QTimer::singleShot(0, this, [this, field = std::exchange(focusField_, nullptr)] {
        if (field && !isPhone(this))
            field->setFocus(Qt::OtherFocusReason);
    });
}

// Goes by the navigator's routes, not by visibility, so a page with another one on top of it can
// still count as shown. The coroutines below ask this before they touch the screen.
bool RecordFormPage::isStillShown() const
{
    const Navigator* navigator = Navigator::of(this);
    return navigator && navigator->routeOf(this);
}

void RecordFormPage::closeForm(const QVariant& result)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    if (Route* route = navigator->routeOf(this))
        route->close(result);
}

void RecordFormPage::setSaving(bool saving)
{
    // Lets savingChanged go out only on a real change.
    if (saving_ == saving)
        return;
    saving_ = saving;
    // Disabling the focused Save button would pass the keyboard on along the tab chain, round to the
    // app bar's back button, where the next Space would close the form; the body holds it meanwhile.
    if (saving && saveButton_ && saveButton_->hasFocus())
        body_->setFocus(Qt::OtherFocusReason);
    if (saveButton_)
        saveButton_->setEnabled(!saving);
    // Sent last, so that listeners find the flag and the button already in their new state.
    emit savingChanged(saving);
}

// Goes to the first field with an error, if there is one. Otherwise the keyboard returns to Save,
// but only when it is still on the body where setSaving put it; if the user has moved on to
// another field, it stays there.
void RecordFormPage::focusAfterFailedSave()
{
    const std::vector<FormTextField*> failing = validation_.failing();
    if (!failing.empty()) {
        FormTextField* first = failing.front();
        first->edit()->setFocus(Qt::OtherFocusReason);
        scroll_->ensureWidgetVisible(first, 0, phonePadding);
        return;
    }
    // A failed write: Save again is where the keyboard was.
    if (saveButton_ && body_->hasFocus())
        saveButton_->setFocus(Qt::OtherFocusReason);
}

void RecordFormPage::save(SaveNow saveNow)
{
    // A second press during a running save is dropped, so the same record is not written twice.
    if (saving_)
        return;
    setSaving(true);
    runSave(this, std::move(saveNow));
}

// saveNow is taken by value, so it lives in this coroutine as long as the save runs; a lambda's
// captures would otherwise be gone once save() returns. It yields true when the record was
// written. False means it declined, for instance over a wrong field: the page then stays open with
// no message.
QCoro::Task<> RecordFormPage::runSave(QPointer<RecordFormPage> self, SaveNow saveNow)
{
    bool saved = false;
    std::exception_ptr failure;
    try {
        saved = co_await saveNow();
    } catch (...) {
        // Kept for after the catch block, so that a failure and a normal end share the steps that
        // follow.
        failure = std::current_exception();
    }
    if (failure) {
        logFailure(logWidgets, QStringLiteral("Save failed"), failure);
        if (self && self->isStillShown())
            showMessage(self, saveFailedText());
    } else if (saved && self && self->isStillShown()) {
        self->closeForm();
    }
    // Tested again because the page may be gone by now, through the user or through the closing
    // just above.
    if (!self)
        co_return;
    // Has to come before the focus is moved: a disabled button cannot take the keyboard.
    self->setSaving(false);
    if (!saved && self->isStillShown())
        self->focusAfterFailedSave();
}

void RecordFormPage::confirmAndDelete(ConfirmQuestion question, DeleteNow deleteNow)
{
    runDelete(this, std::move(question), std::move(deleteNow));
}

// The page is checked after each wait. Closed while the question is open, nothing is deleted;
// closed during the deletion, the deletion still runs to its end and only the closing or the
// message is left out.
QCoro::Task<> RecordFormPage::runDelete(QPointer<RecordFormPage> self, ConfirmQuestion question, DeleteNow deleteNow)
{
    bool confirmed = false;
    try {
        confirmed = co_await askToConfirm(self.data(), std::move(question));
    } catch (...) {
        // confirmed is still false here, so a question that could not be asked deletes nothing.
        logFailure(logWidgets, QStringLiteral("Delete failed"));
    }
    if (!confirmed || !self || !self->isStillShown())
        co_return;
    std::exception_ptr failure;
    QVariant result;
    try {
        result = co_await deleteNow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure(logWidgets, QStringLiteral("Delete failed"), failure);
        if (self && self->isStillShown())
            showMessage(self, deleteFailedText());
        co_return;
    }
    if (self && self->isStillShown())
        self->closeForm(result);
}

} // namespace ulvek
