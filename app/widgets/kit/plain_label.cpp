#include "widgets/kit/plain_label.h"

#include "fonts.h"

namespace ulvek {

QLabel* plainLabel(const QString& text, const QFont& font, const QString& role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setProperty("role", role);
    return label;
}

QLabel* plainLabel(const QString& text, int pixelSize, const QString& role, int weight)
{
    return plainLabel(text, pixelFont(pixelSize, weight), role);
}

} // namespace ulvek
