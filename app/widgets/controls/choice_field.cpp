/*
 * Offers a list of texts and "Not set" in a combo box. A user's pick goes to the callback when
 * there is one, and the field keeps its old value until the owner calls setValue; without a
 * callback it stores the pick itself. Storing a value rebuilds the entries.
 */
#include "widgets/controls/choice_field.h"

#include "fonts.h"
#include "widgets/controls/drop_down.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ulvek {

ChoiceField::ChoiceField(QString label, QStringList options, std::optional<QString> value, OnChanged onChanged,
                         QWidget* parent)
    : QWidget(parent), options_(std::move(options)), value_(std::move(value)), onChanged_(std::move(onChanged))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    title->setFont(pixelFont(13));
    title->setProperty("role", QStringLiteral("soft"));
    column->addWidget(title);
    combo_ = new DropDown;
    combo_->setFont(pixelFont(15));
    combo_->setMinimumHeight(44);
    combo_->setAccessibleName(label);
    title->setBuddy(combo_);
    column->addWidget(combo_);
    rebuild();
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        // "Not set" carries no data, so its invalid QVariant becomes nullopt; an option's data is
        // its own text.
        const QVariant item = combo_->itemData(index);
        std::optional<QString> chosen = item.isValid() ? std::optional<QString>(item.toString()) : std::nullopt;
        if (onChanged_)
            onChanged_(chosen);
        else
            setValue(chosen);
    });
}

void ChoiceField::setValue(std::optional<QString> value)
{
    value_ = std::move(value);
    rebuild();
}

void ChoiceField::rebuild()
{
    // Clearing and refilling move the current index, which listeners on combo() should not take
    // for a change.
    const QSignalBlocker quiet(combo_);
    combo_->clear();
    combo_->addItem(QStringLiteral("Not set"));
    for (const QString& option : options_)
        combo_->addItem(option, option);
    // A value from another device or an older version is offered as it is, so saving keeps it.
    if (value_ && !options_.contains(*value_))
        combo_->addItem(*value_, *value_);
    // The value is in the list by now: with options A and B and the stored value C, the entries
    // are "Not set", A, B, C and index 3 is selected.
    combo_->setCurrentIndex(value_ ? combo_->findData(*value_) : 0);
}

QStringList ChoiceField::entries() const
{
    QStringList texts;
    for (int i = 0; i < combo_->count(); ++i)
        texts.append(combo_->itemText(i));
    return texts;
}

} // namespace ulvek
