// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace mivelo {

class HomePageState;
class RecurringOperations;

// The third page of the home screen: this calendar month's forecast of recurring debits, then two
// tabs, the recurring items with their menus and the next five runs. Everything it shows comes from
// the home screen's lists; its buttons and menus go straight to the recurring operations. The
// chosen tab lasts as long as the page.
class RecurringPage : public QWidget {
    Q_OBJECT
public:
    RecurringPage(HomePageState& state, RecurringOperations& operations, QWidget* parent = nullptr);
    ~RecurringPage() override;

    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int index);

private:
    class TotalCard;
    class Tabs;

    void refresh();
    void rebuildItems();
    void rebuildUpcoming();

    QPointer<HomePageState> state_;
    QPointer<RecurringOperations> operations_;
    int tabIndex_ = 0;
    TotalCard* total_;
    Tabs* tabs_;
    QVBoxLayout* itemsLayout_;
    QVBoxLayout* upcomingLayout_;
    std::vector<RecurringTransaction> shownItems_;
    std::vector<BankAccount> shownBanks_;
    QDate shownToday_;
    bool built_ = false;
    std::optional<QString> menuUsedOn_;  // the item whose card menu was used last
};

}  // namespace mivelo
