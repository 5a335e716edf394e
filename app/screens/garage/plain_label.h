#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace ulvek {

// A label for the garage's own texts and the cars' names, never read as rich text.
inline QLabel* plainLabel(const QString& text, const QFont& font, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setProperty("role", role);
    return label;
}

} // namespace ulvek
