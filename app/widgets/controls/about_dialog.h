#pragma once

#include "fonts.h"

#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace ulvek {

// Opens a link with the system's handler for it (web browser, mail program). Replaceable, so tests
// record the links instead; what the launch answers is not looked at.
using LinkOpener = std::function<void(const QUrl&)>;
// QDesktopServices::openUrl until replaced.
LinkOpener& linkOpener();

// The about dialog's links: settings of the build.
struct AboutLinks {
    QString feedbackEmail;
    QString website;
    QString donationPage;
    // Named in the donation button's label.
    QString donationService;

    static AboutLinks fromBuildSettings();

    // "mailto:" the address, asking for the subject "Ulvek feedback".
    QUrl feedbackUrl() const;
};

// The start screen's button that opens the about dialog: an outlined information icon.
class AboutButton : public QToolButton {
    Q_OBJECT

public:
    explicit AboutButton(QWidget* parent = nullptr);

    // What a press does: the about dialog over the window's navigator, or a window of its own where
    // there is no navigator.
    void openAbout();

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();
};

// The about dialog's content: the icon, name and version, the privacy note, the links, and the two
// buttons that list the licences and close the dialog.
class AboutContent : public QWidget {
    Q_OBJECT

public:
    explicit AboutContent(AboutLinks links = AboutLinks::fromBuildSettings(), QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    // The note, the carmaker sentence and the support sentence, in the order shown.
    QList<QLabel*> textLabels() const { return texts_; }
    QPushButton* feedbackButton() const { return feedback_; }
    QPushButton* websiteButton() const { return website_; }
    QPushButton* donationButton() const { return donation_; }
    QPushButton* licensesButton() const { return licenses_; }
    QPushButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

private:
    void showLicenses();

    AboutLinks links_;
    QLabel* name_;
    QLabel* version_;
    QList<QLabel*> texts_;
    QPushButton* feedback_;
    QPushButton* website_;
    QPushButton* donation_;
    QPushButton* licenses_;
    QPushButton* close_;
};

// The licence page: every entry of the registry, its package's name over its text.
class LicensePage : public QWidget {
    Q_OBJECT

public:
    explicit LicensePage(const LicenseRegistry& registry = licenseRegistry(), QWidget* parent = nullptr);

    // The packages in the order listed.
    QStringList packages() const { return packages_; }
    // The text shown under each package.
    QStringList texts() const { return texts_; }
    QPushButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

private:
    QStringList packages_;
    QStringList texts_;
    QPushButton* close_;
};

// Closes the dialog the widget is shown in: its route when it is in a navigator, else its window.
void closeDialogOf(QWidget* widget);

} // namespace ulvek
