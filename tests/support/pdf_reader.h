/*
 * Saves PDF bytes in a temporary folder and examines them by running command-line tools on the
 * file, a new process for each query. Most queries go through run(), which adds the file's path
 * and turns a tool that is slow or fails into a test failure; some then pick values out of the
 * output with regular expressions.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace ulvek::testing {

// Reads a PDF back with the poppler tools, never with our own code.
class PdfReader {
public:
    explicit PdfReader(const QByteArray& bytes) : m_path(m_dir.filePath(QStringLiteral("out.pdf")))
    {
        // This local closes at the end of the constructor, which flushes the bytes before a tool
        // opens the path.
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString run(const QString& tool, QStringList args) const
    {
        QProcess process;
        args << m_path;
        // pdftotext takes an output name after the input; "-" sends the text to standard output
        // instead of a file beside the PDF.
        if (tool == QLatin1String("pdftotext"))
            args << QStringLiteral("-");
        process.start(tool, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
        // Matches the Latin1 encoding that text() and page() ask the tool for.
        return QString::fromLatin1(process.readAllStandardOutput());
    }
    QString info() const { return run(QStringLiteral("pdfinfo"), {}); }
    // One entry of the document information, as pdfinfo decodes it to UTF-8.
    QString infoEntry(const QString& name) const
    {
        // Does not use run(), whose Latin-1 decoding would garble the UTF-8 asked for here. The
        // name goes into the pattern unescaped, and a missing entry gives an empty string.
        QProcess process;
        process.start(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), m_path});
        EXPECT_TRUE(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const auto match = QRegularExpression(QStringLiteral("(?m)^") + name + QStringLiteral(":\\s+(.*)$")).match(out);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    QString fonts() const { return run(QStringLiteral("pdffonts"), {}); }
    QString text() const
    {
        return run(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("Latin1")});
    }
    QString page(int n) const
    {
        return run(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("Latin1"), QStringLiteral("-f"),
                    QString::number(n), QStringLiteral("-l"), QString::number(n)});
    }
    // Every word with its box in points from the page's top left, page by page from 1.
    struct Word {
        int page;
        QString text;
        double xMin, yMin, xMax, yMax;
    };
    std::vector<Word> words() const
    {
        const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")});
        std::vector<Word> found;
        int page = 0;
        // The first alternative captures nothing and only moves the page count on, so each word
        // gets the number of the page tag last seen before it.
        static const QRegularExpression tag(QStringLiteral(
            R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        for (auto match = tag.globalMatch(html); match.hasNext();) {
            const auto m = match.next();
            if (m.captured(0) == QLatin1String("<page ")) {
                ++page;
                continue;
            }
            found.push_back({page, m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                             m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        return found;
    }
    int pages() const
    {
        const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info());
        // -1 tells unreadable output from a real count.
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private:
    // Declared before m_path, which the constructor builds from this folder.
    QTemporaryDir m_dir;
    QString m_path;
};

// Collapses runs of blanks so that assertions do not depend on the exact layout columns.
inline QString squeezed(QString text)
{
    // Only spaces are collapsed: line breaks stay, so "a   b" becomes "a b" but lines are not
    // joined.
    return text.replace(QRegularExpression(QStringLiteral("[ ]+")), QStringLiteral(" "));
}

} // namespace ulvek::testing
