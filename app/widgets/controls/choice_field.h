#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;

namespace ulvek {

// A labelled drop-down of a text or none: "Not set", the options, and a stored value outside them
// (written by another device) as one more entry of its own.
class ChoiceField : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(std::optional<QString>)>;

    ChoiceField(QString label, QStringList options, std::optional<QString> value, OnChanged onChanged,
                QWidget* parent = nullptr);

    // Re-makes the entries for the value, so that a value set by the program shows at once.
    void setValue(std::optional<QString> value);
    std::optional<QString> value() const { return value_; }
    QComboBox* combo() const { return combo_; }
    // The entries' texts as listed.
    QStringList entries() const;

private:
    void rebuild();

    QStringList options_;
    std::optional<QString> value_;
    OnChanged onChanged_;
    QComboBox* combo_;
};

} // namespace ulvek
