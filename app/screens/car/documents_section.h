#pragma once

#include "data/db/records.h"

#include <QHash>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;

namespace ulvek {

class CarActions;
class ExpandableGroup;
class LazyColumn;

// The attach menu's entries: the kind each stands for, none for "Something else" (the store guesses).
struct AttachChoice {
    QString label;
    std::optional<QString> kind;
};
const std::vector<AttachChoice>& attachChoices();

// The line under a document's name: its kind, its size and, for a service's document, the service.
QString documentLine(const Document& document, const std::optional<QString>& source);

// The car's documents and, in a closed group, those attached to its services, with the attach menu.
class DocumentsSection : public QWidget {
    Q_OBJECT

public:
    static QString emptyText()
    {
        return QStringLiteral("No documents yet. Attach the registration, insurance card, title or photos here. "
                              "Receipts you attach to a service show up here too.");
    }

    explicit DocumentsSection(CarActions& actions, QWidget* parent = nullptr);

    // The services' titles by their id name each service document's source.
    void setDocuments(const std::vector<Document>& documents, const QHash<QString, QString>& serviceTitles);

    QPushButton* attachButton() const { return attach_; }
    // Opens the attach menu and gives it.
    QMenu* openAttachMenu();
    QLabel* emptyLabel() const { return empty_; }
    LazyColumn* carDocuments() const { return carDocuments_; }
    ExpandableGroup* serviceGroup() const { return serviceGroup_; }

private:
    CarActions& actions_;
    QPushButton* attach_;
    QLabel* empty_;
    LazyColumn* carDocuments_;
    ExpandableGroup* serviceGroup_;
};

} // namespace ulvek
