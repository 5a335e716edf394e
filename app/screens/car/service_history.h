#pragma once

#include "data/db/records.h"
#include "data/db/watches.h"

#include <QAbstractButton>
#include <QDate>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ulvek {

class CarActions;
class ElidedLabel;
class LazyColumn;

// The services shown: those of the category (any without one) that match the trimmed query, in order.
std::vector<ServiceRecord> shownServices(const std::vector<ServiceRecord>& services,
                                         const std::optional<QString>& category, const QString& query);
// The date, the odometer and the cost ("$" and two decimals, no grouping), those set, joined.
QString serviceDetailLine(const ServiceRecord& service);
// The shop and "Advisor: " + the advisor, those set, joined; none with neither.
std::optional<QString> serviceShopLine(const ServiceRecord& service);
// Whether the warranty ends today or later.
bool warrantyActive(const ServiceRecord& service, const QDate& today);

// A chip that is chosen or not: a stadium with an optional icon and a label.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT

public:
    ChoiceChip(const QString& label, std::optional<char16_t> glyph, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<char16_t> glyph_;
};

// One service: its category's icon, title, date line, shop line, attachments and warranty. A tap on the
// card opens the service.
class ServiceCard : public QFrame {
    Q_OBJECT

public:
    ServiceCard(const ServiceRecord& service, int attachments, const QDate& today, bool narrow,
                std::function<void()> open, QWidget* parent = nullptr);

    // The heights of the card's lines, measured once for a whole list.
    struct LineHeights {
        int title;
        int detail;
        int shop;
        static LineHeights measure();
    };
    // The height a card of this service takes, so a long list knows its rows before it makes them.
    static int heightFor(const ServiceRecord& service, const QDate& today, bool narrow, const LineHeights& lines);

    const ServiceRecord& service() const { return service_; }
    ElidedLabel* titleText() const { return title_; }
    ElidedLabel* detailText() const { return detail_; }
    // None when the service has no shop and no advisor.
    ElidedLabel* shopText() const { return shop_; }
    // None without attachments / without an active warranty.
    QWidget* attachments() const { return attachments_; }
    QWidget* warrantyChip() const { return warranty_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ServiceRecord service_;
    std::function<void()> open_;
    ElidedLabel* title_;
    ElidedLabel* detail_;
    ElidedLabel* shop_ = nullptr;
    QWidget* attachments_ = nullptr;
    QWidget* warranty_ = nullptr;
};

// The service history: the search field, the category chips with their counts and one card per shown
// service, made only while in view.
class ServiceHistory : public QWidget {
    Q_OBJECT

public:
    using SetFilter = std::function<void(std::optional<QString>)>;

    static QString emptyText() { return QStringLiteral("No services logged yet. Use \"Log a service\" to add one."); }

    // The search field is the page's; the filter is the page's too, set through setFilter.
    ServiceHistory(CarActions& actions, QLineEdit* search, SetFilter setFilter, QWidget* parent = nullptr);

    // The services are kept as they are shared, never copied.
    void setHistory(Shared<std::vector<ServiceRecord>> services, const std::vector<Document>& documents,
                    const std::optional<QString>& filter, const QDate& today);
    void setNarrow(bool narrow);

    QLineEdit* searchField() const { return search_; }
    QAction* clearAction() const { return clear_; }
    QLabel* countText() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    QList<ChoiceChip*> chips() const;
    QLabel* noMatchText() const { return noMatch_; }
    QPushButton* showAllButton() const { return showAll_; }
    LazyColumn* cards() const { return cards_; }
    const std::vector<ServiceRecord>& shown() const { return *shown_; }

private:
    void redraw();

    CarActions& actions_;
    QLineEdit* search_;
    SetFilter setFilter_;
    Shared<std::vector<ServiceRecord>> services_ = std::make_shared<const std::vector<ServiceRecord>>();
    QHash<QString, int> attachmentCounts_;
    std::optional<QString> filter_;
    QDate today_;
    bool narrow_ = false;
    // The services themselves while nothing narrows them.
    Shared<std::vector<ServiceRecord>> shown_ = services_;

    QLabel* count_;
    QLabel* empty_;
    QWidget* body_;
    QAction* clear_;
    QWidget* chipBox_;
    QWidget* noMatchBox_;
    QLabel* noMatch_;
    QPushButton* showAll_;
    LazyColumn* cards_;
};

} // namespace ulvek
