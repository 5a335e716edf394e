#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace ulvek::testing {

// Reads a PDF back with the poppler tools, never with our own code.
class PdfReader {
public:
    explicit PdfReader(const QByteArray& bytes)
        : m_path(m_dir.filePath(QStringLiteral("out.pdf")))
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString run(const QString& tool, QStringList args) const
    {
        QProcess process;
        args << m_path;
        if (tool == QLatin1String("pdftotext"))
            args << QStringLiteral("-");
        process.start(tool, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromLatin1(process.readAllStandardOutput());
    }
    QString info() const { return run(QStringLiteral("pdfinfo"), {}); }
    QString fonts() const { return run(QStringLiteral("pdffonts"), {}); }
    QString text() const { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("Latin1")}); }
    QString page(int n) const
    {
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("Latin1"),
                                                 QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"), QString::number(n)});
    }
    int pages() const
    {
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Collapses runs of blanks so that assertions do not depend on the exact layout columns.
inline QString squeezed(QString text)
{
    return text.replace(QRegularExpression(QStringLiteral("[ ]+")), QStringLiteral(" "));
}

} // namespace ulvek::testing
