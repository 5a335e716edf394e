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

namespace {

class MileageContent : public QWidget {
public:
    QSize sizeHint() const override { return {360, QWidget::sizeHint().height()}; }
};

} // namespace

QWidget* makeMileageDialog(qint64 odometer)
{
    auto* content = new MileageContent;
    content->setObjectName(QStringLiteral("mileageDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Update mileage"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(pixelFont(19, QFont::DemiBold));
    title->setProperty("role", QStringLiteral("text"));
    column->addWidget(title);
    column->addSpacing(16);

    auto* reading = new FormTextField({.label = QStringLiteral("Odometer reading"),
                                       .input = TextInput::WholeNumber,
                                       .suffix = QStringLiteral("miles"),
                                       .maxLength = 7,
                                       .validator = [](const QString& text) { return odometerCheck(text); }},
                                      content);
    reading->setObjectName(QStringLiteral("readingField"));
    reading->setText(QString::number(odometer));
    column->addWidget(reading);
    column->addSpacing(18);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("mileageCancel"));
    cancel->setProperty("look", QStringLiteral("text"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("mileageSave"));
    save->setProperty("look", QStringLiteral("filled"));
    save->setProperty("role", QStringLiteral("onAccent"));
    for (QPushButton* button : {cancel, save}) {
        button->setMinimumHeight(40);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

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
    if (answer.typeId() != QMetaType::LongLong)
        co_return std::nullopt;
    co_return answer.toLongLong();
}

} // namespace ulvek
