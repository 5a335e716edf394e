#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace ulvek {

struct MessageAction {
    QString label;
    std::function<void()> run;
};

// How long a bar without an action stays unless a longer time is given.
inline constexpr std::chrono::milliseconds messageDuration{4000};

// The message area of one window: a strip along its bottom edge that shows one bar at a time (raised
// background, the message in the text colour, the action in the accent). A new bar replaces the one
// showing. The frame makes one per window; screens reach it with of() or through showMessage().
class MessageBarHost : public QWidget {
    Q_OBJECT

public:
    // Lays itself over the bottom of the widget it is given (the window, or the frame that fills it)
    // and follows its size.
    explicit MessageBarHost(QWidget* window);
    ~MessageBarHost() override;

    // The host of the widget's window (through the window a popup menu was opened from), or none.
    static MessageBarHost* of(const QWidget* widget);

    // A bar without an action goes after the duration (messageDuration unless given); one with an
    // action stays until its close button is pressed, its action is used, or another bar takes its
    // place. The text is plain text.
    void showMessage(const QString& text, std::optional<MessageAction> action = {},
                     std::optional<std::chrono::milliseconds> duration = {});
    // Hides the bar that is showing, if any.
    void hideMessage();

    bool isShowingMessage() const { return showing_; }
    QString messageText() const;
    // The bar's action button and close button, shown only for a bar with an action.
    QAbstractButton* actionButton() const;
    QAbstractButton* closeButton() const;

    // Replaces messageDuration for bars shown without a duration of their own (tests).
    void setDefaultDuration(std::chrono::milliseconds duration) { defaultDuration_ = duration; }

signals:
    void messageShown(const QString& text);
    void messageHidden();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void applyColors();
    void useAction();

    QPointer<QWidget> window_;
    QLabel* text_;
    QAbstractButton* action_;
    QAbstractButton* close_;
    QTimer timer_;
    std::function<void()> run_;
    std::chrono::milliseconds defaultDuration_ = messageDuration;
    bool showing_ = false;
    QString appliedColors_;
};

// Shows a transient bar at the bottom of the widget's window: 4 s, or until dismissed or used when it
// carries an action. Does nothing when the window has no message-bar host.
void showMessage(const QWidget* from, const QString& text, std::optional<MessageAction> action = {});
// The same for a bar without an action that stays for the given time.
void showMessageFor(const QWidget* from, const QString& text, std::chrono::milliseconds duration);
// Hides the bar showing in the widget's window, if any.
void hideMessage(const QWidget* from);

} // namespace ulvek
