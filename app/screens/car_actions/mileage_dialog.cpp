/*
 * Builds the dialog that asks for a new odometer reading and turns its answer into an optional
 * number. makeMileageDialog closes with a qint64 or with an empty QVariant, and askForMileage
 * tells the two apart by the variant's type, so both ends have to agree on it.
 */
#include "screens/car_actions/mileage_dialog.h"

#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulvek {

QWidget* makeMileageDialog(qint64 odometer)
{
    auto* content = new DialogContent(360, QStringLiteral("Update mileage"));
    content->setObjectName(QStringLiteral("mileageDialog"));
    QVBoxLayout* column = content->column();
    column->addSpacing(16);

    auto* reading = new FormTextField({.label = QStringLiteral("Odometer reading"),
                                       .input = TextInput::WholeNumber,
                                       .suffix = QStringLiteral("miles"),
                                       .maxLength = 7,
                                       .validator = [](const QString& text) { return odometerCheck(text); }},
                                      content);
    reading->setObjectName(QStringLiteral("readingField"));
    // Starts from the current value, so Save without typing hands back the same number once it
    // passes the check.
    reading->setText(QString::number(odometer));
    column->addWidget(reading);
    column->addSpacing(18);

    const auto [cancel, save] = content->addButtons(QStringLiteral("Cancel"), QStringLiteral("Save"));
    cancel->setObjectName(QStringLiteral("mileageCancel"));
    save->setObjectName(QStringLiteral("mileageSave"));
    save->setProperty("role", QStringLiteral("onAccent"));

    // Shared by the button and Enter; a failed check leaves the dialog open. The QVariant holds a
    // qint64 because value_or keeps the type that wholeNumber gives.
    const auto saveNow = [content, reading] {
        if (reading->validate())
            closeDialogOf(content, QVariant(wholeNumber(reading->text()).value_or(0)));
    };
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeDialogOf(content, QVariant()); });
    QObject::connect(save, &QPushButton::clicked, content, saveNow);
    QObject::connect(reading, &FormTextField::submitted, content, saveNow);
    content->setFocusProxy(reading->edit());
    return content;
}

QCoro::Task<std::optional<qint64>> askForMileage(QWidget* from, qint64 odometer)
{
    Navigator* navigator = Navigator::of(from);
    if (!navigator)
        co_return std::nullopt;
    const QVariant answer = co_await navigator->showDialog(makeMileageDialog(odometer));
    // Cancel gives an invalid QVariant, which toLongLong would turn into 0, so the type is checked
    // rather than the number.
    if (answer.typeId() != QMetaType::LongLong)
        co_return std::nullopt;
    co_return answer.toLongLong();
}

} // namespace ulvek
