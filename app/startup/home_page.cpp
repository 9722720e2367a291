// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/home_page.h"

#include "app/api/api_client.h"
#include "app/api/app_settings.h"
#include "app/banks/add_bank_sheet.h"
#include "app/banks/banks_month_page.h"
#include "app/banks/statement_import.h"
#include "app/banks/transfer_sheet.h"
#include "app/budget/add_transaction_sheet.h"
#include "app/budget/custom_categories.h"
#include "app/budget/custom_categories_page.h"
#include "app/budget/month_page.h"
#include "app/calculator/calculator_page.h"
#include "app/common/errors.h"
#include "app/exports/export_sheet.h"
#include "app/imports/rule_dialog.h"
#include "app/platform/url_launcher.h"
#include "app/recurring/add_recurring_sheet.h"
#include "app/recurring/recurring_page.h"
#include "app/security/security_settings_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/icon_label.h"
#include "app/ui/about_dialog.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"
#include "app/update/app_update_service.h"
#include "app/update/update_check.h"
#include "app/update/update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mivelo {

// One tab: an icon above a short label; the selected tab is filled dark green with a white icon
// and a bold white label. The change of look is animated over 160 ms.
class HomeTab : public QAbstractButton {
public:
    // No tab starts checked: the first HomePage::refresh() checks the current one, which also runs
    // its first fade. The label is kept as the button's text, which paintEvent reads back through
    // text().
    HomeTab(QString icon, QString label, QWidget* parent)
        : QAbstractButton(parent), icon_(std::move(icon)) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // Works among buttons with the same parent, here the tab row: checking one unchecks the
        // previous one, whose own toggled signal then starts its fade out. Clicking the checked
        // tab again cannot uncheck it.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(160);
        // The animation only moves level_, and paintEvent derives the look from it, so each step
        // has to ask for a repaint.
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            level_ = v.toReal();
            update();
        });
        // The fade starts from the level reached so far, not from 0 or 1, so a quick change of tab
        // does not make the colour jump. A tab left at level 0.4 while filling runs from 0.4 back
        // to 0.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            fade_->stop();
            fade_->setStartValue(level_);
            fade_->setEndValue(on ? 1.0 : 0.0);
            fade_->start();
        });
    }
    // The width is a wish, since the tabs share the row; the height is binding under the Fixed
    // policy. paintEvent counts on it: 58 less 3 above and below leaves a box from y 3 to 55, with
    // the icon at 9 to 33 and the label at 35 to 53.
    QSize sizeHint() const override { return QSize(96, 58); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 3, -4, -3);
        // The fill's opacity is the level itself. Any fill rules out the hover tint, so a tab that
        // is fading out shows the tint under the mouse only once its level is back to 0.
        if (level_ > 0) {
            QColor fill = theme::primary;
            fill.setAlphaF(level_);
            QPainterPath path;
            path.addRoundedRect(box, 16, 16);
            p.fillPath(path, fill);
        } else if (underMouse()) {
            QPainterPath path;
            path.addRoundedRect(box, 16, 16);
            p.fillPath(path, QColor(0, 110, 28, 18));
        }
        // The 2-pixel pen is centred on its path, so the path is moved in by 1 to keep the ring
        // inside the box, and the radius drops from 16 to 15 to follow the same corner.
        if (hasFocus()) {
            p.setPen(QPen(theme::primary, 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 15, 15);
        }
        // Icon and label share one colour that runs against the fill: the primary colour at level
        // 0, white at level 1, so they stay readable on a full fill.
        const QColor ink = blend(theme::primary, Qt::white, level_);
        icons::paint(p, QRectF(box.center().x() - 12, box.top() + 6, 24, 24), icon_, ink);
        QFont font = this->font();
        font.setPixelSize(11);  // small type under the icon
        // The weight cannot be blended, so it follows the checked state at once while the colours
        // are still fading.
        font.setWeight(isChecked() ? QFont::Bold : QFont::Medium);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(box.left(), box.top() + 32, box.width(), 18),
                   Qt::AlignHCenter | Qt::AlignTop, text());
    }
    // paintEvent reads underMouse(), so entering and leaving must each bring a repaint for the
    // tint to appear and go.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    // Linear mix per channel: t = 0 gives a, t = 1 gives b, and a channel going from 0.2 to 1.0 is
    // at 0.6 for t = 0.5. t must stay within 0 to 1, or fromRgbF could get a channel out of range.
    // The alpha is not carried over; the result is opaque.
    static QColor blend(const QColor& a, const QColor& b, qreal t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                                a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    }
    QString icon_;
    // 0 is the unselected look, 1 the selected one; values between occur only during a fade.
    qreal level_ = 0;
    QVariantAnimation* fade_;
};

// The order matters. The state and both operations come first because the pages take references to
// them; the tabs, pages and add button must all exist before refresh() touches them. The add
// button is left out of the layout, since it floats over the pages.
HomePage::HomePage(ApiClient& api, std::function<void()> onSignedOut, QWidget* parent)
    : QWidget(parent), onSignedOut_(std::move(onSignedOut)) {
    setObjectName(QStringLiteral("screen"));
    // The page is passed twice: as the HomePageUi through which the state shows messages and asks
    // questions, and as the QObject parent that deletes the state.
    state_ = new HomePageState(api, *this, {}, this);
    banks_ = new BankOperations(*state_, *this);
    recurring_ = new RecurringOperations(*state_, *this);

    // Made in this order, which is also the keyboard's.
    QWidget* bar = buildAppBar();
    QWidget* tabRow = buildTabs();
    buildPages();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(tabRow);
    layout->addWidget(pages_, 1);
    buildAddButton();
    buildShortcuts();
    connect(state_, &HomePageState::changed, this, &HomePage::refresh);

    // Run once by hand so that a tab is checked before any signal arrives. The state starts only
    // after the connection above, so no change it reports is missed.
    refresh();
    state_->start();
    // A QCoro task starts running when it is called, and dropping the Task object does not cancel
    // it. The same holds for the named tasks in the button and menu handlers: the local goes out
    // of scope at once while the work carries on.
    QCoro::Task<> updates = checkForAppUpdate(
        *state_, AppUpdateService::instance(),
        [page = QPointer<HomePage>(this)](AppUpdateInfo info, std::optional<QUrl> address) {
            // The check can finish after the page is gone; the QPointer is then null instead of
            // dangling.
            return showUpdateDialog(page, std::move(info), std::move(address));
        });
}

QWidget* HomePage::buildAppBar() {
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 10, 12, 4);
    auto* name = new QLabel(QStringLiteral("Mivelo"), bar);
    name->setObjectName(QStringLiteral("homeTitle"));
    name->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    barLayout->addWidget(name);
    barLayout->addStretch();

    refreshButton_ = new QToolButton(bar);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setToolTip(QStringLiteral("Actualiser"));
    refreshButton_->setAccessibleName(QStringLiteral("Actualiser"));
    refreshButton_->setIcon(icons::icon(QStringLiteral("refresh"), theme::onSurface));
    refreshButton_->setIconSize(QSize(24, 24));
    refreshButton_->setAutoRaise(true);
    barLayout->addWidget(refreshButton_);
    connect(refreshButton_, &QToolButton::clicked, this,
            [this] { QCoro::Task<> load = state_->loadAll(); });

    auto* menuButton = new QToolButton(bar);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    menuButton->setToolTip(QStringLiteral("Menu"));
    menuButton->setAccessibleName(QStringLiteral("Menu"));
    menuButton->setIcon(icons::icon(QStringLiteral("more_vert"), theme::onSurface));
    menuButton->setIconSize(QSize(24, 24));
    menuButton->setAutoRaise(true);
    // A click opens the menu directly, which is why this button has no clicked handler.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Qt draws a small arrow on a tool button that has a menu; the icon already says it, and the
    // arrow would take room beside it.
    menuButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton->setMenu(buildMenu(menuButton));
    barLayout->addWidget(menuButton);
    return bar;
}

// The menu is a child of the button and is deleted with it. The object names set below are
// independent of the French labels, so an action can be found by name when its text changes.
QMenu* HomePage::buildMenu(QWidget* button) {
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("homeMenu"));
    // What the person does first, then what they look up.
    QAction* importing =
        menu->addAction(icons::icon(QStringLiteral("file_upload"), theme::onSurface),
                        QStringLiteral("Importer un relevé…"));
    QAction* exporting =
        menu->addAction(icons::icon(QStringLiteral("file_download"), theme::onSurface),
                        QStringLiteral("Exporter…"));
    menu->addSeparator();
    QAction* about = menu->addAction(icons::icon(QStringLiteral("info"), theme::onSurface),
                                     QStringLiteral("À propos"));
    QAction* security = menu->addAction(icons::icon(QStringLiteral("shield"), theme::onSurface),
                                        QStringLiteral("Sécurité"));
    QAction* version = menu->addAction(icons::icon(QStringLiteral("info"), theme::onSurfaceVariant),
                                       QStringLiteral("Version ") + settings::appVersion());
    // Only there to be read: a disabled action cannot be triggered, so it needs no connection.
    version->setEnabled(false);
    QAction* signOut = menu->addAction(icons::icon(QStringLiteral("logout"), theme::onSurface),
                                       QStringLiteral("Se déconnecter"));
    about->setObjectName(QStringLiteral("aboutAction"));
    importing->setObjectName(QStringLiteral("importStatementAction"));
    exporting->setObjectName(QStringLiteral("exportAction"));
    security->setObjectName(QStringLiteral("securityAction"));
    signOut->setObjectName(QStringLiteral("signOutAction"));
    connect(about, &QAction::triggered, this, [this] {
        // The dialog's callback holds a guarded pointer to the state and not the page, so using
        // the link after the home screen is gone does nothing.
        QPointer<HomePageState> state(state_);
        QCoro::Task<int> shown = showAboutDialog(this, settings::appVersion(), [state] {
            if (state) QCoro::Task<> open = state->openAboutWebsite();
        });
    });
    // The preview asks for the account.
    connect(importing, &QAction::triggered, this,
            [this] { QCoro::Task<> importing = importStatementFile(); });
    connect(exporting, &QAction::triggered, this,
            [this] { QCoro::Task<> sheet = showExportSheet(); });
    connect(security, &QAction::triggered, this, &HomePage::openSecurity);
    connect(signOut, &QAction::triggered, this, [this] { QCoro::Task<> leave = state_->logout(); });
    return menu;
}

QWidget* HomePage::buildTabs() {
    auto* tabRow = new QWidget(this);
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(12, 4, 12, 8);
    tabLayout->setSpacing(4);
    // The position in this array is the tab index used everywhere: in tabs_, in the state and in
    // the stack filled by buildPages(). refresh() and the shortcuts also rely on 0 being the month
    // and 2 the recurring items, so moving an entry means changing all of them.
    const std::array<std::pair<QString, QString>, 5> tabSpecs{{
        {QStringLiteral("calendar_month"), QStringLiteral("Mon mois")},
        {QStringLiteral("account_balance"), QStringLiteral("Mes banques")},
        {QStringLiteral("autorenew"), QStringLiteral("Prélèvements")},
        {QStringLiteral("calculate"), QStringLiteral("Calculatrice")},
        {CustomCategoriesPage::tabIcon(), CustomCategoriesPage::tabLabel()},
    }};
    for (int i = 0; i < 5; ++i) {
        tabs_[i] = new HomeTab(tabSpecs[i].first, tabSpecs[i].second, tabRow);
        tabs_[i]->setObjectName(QStringLiteral("tab%1").arg(i));
        tabLayout->addWidget(tabs_[i]);
        // clicked comes only from the person, while toggled also fires when refresh() checks a
        // tab. Using clicked keeps the flow one way: click, state, changed signal, refresh().
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, i] { state_->setTabIndex(i); });
    }
    return tabRow;
}

void HomePage::buildPages() {
    // All kept alive, in the order of the tabs.
    pages_ = new QStackedWidget(this);
    // The pages do not open sheets themselves; they call these actions. Each lambda captures the
    // page by plain pointer, which holds because the pages are its child widgets and go with it.
    MonthPageActions monthActions;
    monthActions.addTransaction = [this] { QCoro::Task<> sheet = showTransactionSheet(); };
    monthActions.editTransaction = [this](Transaction t) {
        QCoro::Task<> sheet = showTransactionSheet(std::move(t));
    };
    monthActions.duplicateTransaction = [this](Transaction t) {
        QCoro::Task<> copying = state_->duplicateTransaction(std::move(t));
    };
    monthActions.deleteTransaction = [this](Transaction t) {
        QCoro::Task<> deleting = state_->deleteTransaction(std::move(t));
    };
    monthActions.createRule = [this](Transaction t) {
        QCoro::Task<> making = createRuleFrom(std::move(t));
    };
    // Copied before monthActions is moved into the month page on the next line; afterwards it
    // would be left without its callbacks.
    const MonthPageActions lineActions = monthActions;  // an account's register has the same menu
    auto* monthPage = new MonthPage(*state_, std::move(monthActions), this);
    monthPage->setObjectName(QStringLiteral("monthPage"));
    pages_->addWidget(monthPage);
    BanksPageActions banksActions;
    banksActions.addBank = [this] { QCoro::Task<> sheet = banks_->showBankSheet(); };
    banksActions.editBank = [this](BankAccount bank) {
        QCoro::Task<> sheet = banks_->showBankSheet(std::move(bank));
    };
    banksActions.deleteBank = [this](BankAccount bank) {
        QCoro::Task<> deleting = banks_->deleteBank(std::move(bank));
    };
    banksActions.transfer = [this] { QCoro::Task<> sheet = banks_->showTransferSheet(); };
    // Without an account no id is passed on, and the preview asks for one.
    banksActions.importStatement = [this](std::optional<BankAccount> bank) {
        QCoro::Task<> importing = importStatementFile(bank ? bank->id : std::optional<QString>());
    };
    banksActions.showImports = [this](BankAccount bank) {
        QCoro::Task<> listing = showImports(std::move(bank));
    };
    banksActions.lineActions = lineActions;
    pages_->addWidget(new BanksMonthPage(*state_, std::move(banksActions), this));
    pages_->addWidget(new RecurringPage(*state_, *recurring_, this));
    pages_->addWidget(new CalculatorPage(*state_, this));
    // Kept in a member, unlike the other pages, because createRuleFrom() has to tell it about a
    // new rule.
    categoriesPage_ = new CustomCategoriesPage(*state_, this);
    pages_->addWidget(categoriesPage_);
}

// A direct child of the page, outside its layout, so nothing places it but placeAddButton().
void HomePage::buildAddButton() {
    addButton_ = new QPushButton(icons::icon(QStringLiteral("add"), theme::onPrimary),
                                 QStringLiteral("Ajouter"), this);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setIconSize(QSize(22, 22));
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setMinimumHeight(52);
    addButton_->setStyleSheet(
        QStringLiteral("QPushButton#addButton { border-radius: 16px; padding: 12px 22px; }"));
    connect(addButton_, &QPushButton::clicked, this,
            [this] { QCoro::Task<> sheet = showTransactionSheet(); });
}

void HomePage::buildShortcuts() {
    // F5 reloads like the refresh button; Ctrl+N opens a new transaction on the month page and a
    // new recurring item on the recurring page; Ctrl+F searches every month, from any page.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setContext(Qt::WindowShortcut);
    connect(reload, &QShortcut::activated, this, [this] {
        // Checked here because loadAll() is called straight on the state, past the sheet guard
        // that the page's own calls have.
        if (!sheetOpen_) QCoro::Task<> load = state_->loadAll();
    });
    auto* newTransaction = new QShortcut(QKeySequence::New, this);
    newTransaction->setContext(Qt::WindowShortcut);
    connect(newTransaction, &QShortcut::activated, this, [this] {
        // No check for an open sheet is needed on this line, as showTransactionSheet() returns at
        // once in that case. On tabs other than 0 and 2 the shortcut does nothing.
        if (state_->tabIndex() == 0) QCoro::Task<> sheet = showTransactionSheet();
        if (state_->tabIndex() == 2) QCoro::Task<> sheet = recurring_->showRecurringSheet();
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // Page 0 is asked directly, whichever tab is current.
        if (auto* month = qobject_cast<MonthPage*>(pages_->widget(0)); month && !sheetOpen_)
            month->openHistorySearch();
    });
}

// Null for an index outside the stack.
QWidget* HomePage::page(int index) const { return pages_->widget(index); }
QWidget* HomePage::currentPage() const { return pages_->currentWidget(); }

// Brings the widgets in line with the state, whoever changed it. After a click the tab is already
// checked; after a change made elsewhere, say to index 2, setChecked(true) selects tab 2 and the
// exclusive group releases the old one. The index goes straight into tabs_, so it must be 0 to 4.
void HomePage::refresh() {
    const int index = state_->tabIndex();
    if (!tabs_[index]->isChecked()) tabs_[index]->setChecked(true);
    pages_->setCurrentIndex(index);
    addButton_->setVisible(index == 0);
    if (index == 0) placeAddButton();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Sized first, because the position is worked out from the button's size: on a 1000 by 700 page a
// 130 by 52 button lands at 846, 624, which leaves 24 pixels to the right and below. raise() keeps
// it above the page stack.
void HomePage::placeAddButton() {
    addButton_->adjustSize();
    addButton_->move(width() - addButton_->width() - 24, height() - addButton_->height() - 24);
    addButton_->raise();
}

void HomePage::showMessage(const QString& text) { MessageBar::of(this)->replace(text); }
void HomePage::queueMessage(const QString& text) { MessageBar::of(this)->show(text); }

// Neither reads nor sets sheetOpen_, so a question can be asked while a sheet is open.
QCoro::Task<bool> HomePage::confirm(QString title, QString text, QString confirmLabel,
                                    bool destructive) {
    return askConfirmation(this,
                           Confirmation{std::move(title), std::move(text), std::move(confirmLabel),
                                        QStringLiteral("Annuler"), destructive});
}

QCoro::Task<bool> HomePage::openUrl(QUrl url) {
    return platform::urlLauncher().openUrl(std::move(url));
}

// Reached from the state through HomePageUi and from the security page's signInRequired signal.
// The callback may be empty.
void HomePage::signedOut() {
    if (onSignedOut_) onSignedOut_();
}

namespace {
// The sheet's save goes through the home state while it exists. A plain function, so that the
// state pointer lives in the coroutine's frame and not in a lambda the sheet may drop meanwhile.
QCoro::Task<> saveThrough(QPointer<HomePageState> state, Transaction record) {
    // Thrown inside the coroutine, so it reaches whoever awaits the save and not the code that
    // merely started it.
    if (!state) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> saving = state->saveTransaction(std::move(record));
    co_await saving;
}
}  // namespace

// The pattern shared by the sheet calls: return if a sheet is open, set the flag before the first
// suspension so that a second call sees it, then await the sheet. The page may be destroyed during
// the wait, so nothing of it is touched afterwards unless self is still set.
QCoro::Task<> HomePage::showTransactionSheet(std::optional<Transaction> transaction) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QPointer<HomePageState> state(state_);
    std::function<QCoro::Task<>(Transaction)> onSave = [state](Transaction record) {
        return saveThrough(state, std::move(record));
    };
    // The qualifier is needed: inside the class the bare name finds this member function, not the
    // free one.
    QCoro::Task<> sheet = mivelo::showTransactionSheet(
        this, std::move(transaction), std::move(onSave), state_->banks(), allCategories(*state_),
        state_->now().date(), &state_->api());
    co_await sheet;
    if (self) sheetClosedNow();
}

// The flag is cleared before the signal, so a slot connected to sheetClosed can open the next
// sheet straight away.
void HomePage::sheetClosedNow() {
    sheetOpen_ = false;
    emit sheetClosed();
}

QCoro::Task<> HomePage::importStatementFile(std::optional<QString> bankAccountId) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;  // the file dialog counts as a sheet: one thing at a time
    QPointer<HomePage> self(this);
    QCoro::Task<std::optional<QString>> asking = askForStatementFile(this);
    const std::optional<QString> path = co_await asking;
    if (!self) co_return;
    if (path) {
        StatementFileReading reading = readStatementFile(*path);
        if (reading.file) {
            // Not showStatementPreview(): the flag is already set by this call, so that one would
            // return without showing anything.
            QCoro::Task<> preview = openStatementPreview(std::move(*reading.file), bankAccountId);
            co_await preview;
            if (!self) co_return;
        } else {
            showMessage(reading.error);
        }
    }
    // Common end for no file chosen, an unreadable file and a closed preview. The flag stays set
    // from the file dialog to the end of the preview, so no other sheet slips in between.
    sheetClosedNow();
}

QCoro::Task<> HomePage::showStatementPreview(StatementFile file,
                                             std::optional<QString> bankAccountId) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<> preview = openStatementPreview(std::move(file), std::move(bankAccountId));
    co_await preview;
    if (self) sheetClosedNow();
}

// Has no guard of its own: the caller must already have set sheetOpen_ and must call
// sheetClosedNow() afterwards. It uses nothing of the page after the wait, so it needs no guarded
// pointer.
QCoro::Task<> HomePage::openStatementPreview(StatementFile file,
                                             std::optional<QString> bankAccountId) {
    QCoro::Task<std::optional<ImportOutcome>> preview = showImportPreview(
        this, state_->api(), statementImportSetup(*state_, std::move(file), bankAccountId));
    // The outcome is dropped; callers only learn that the preview has closed.
    co_await preview;
}

QCoro::Task<> HomePage::showExportSheet() {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    ExportSetup setup{&state_->api(), state_->banks(), state_->selectedMonth(),
                      state_->now().date()};
    QCoro::Task<> sheet = mivelo::showExportSheet(this, std::move(setup));
    co_await sheet;
    if (self) sheetClosedNow();
}

// The line is taken by value, so it lives in the coroutine's frame and its title and category
// outlast the wait even if the month's list is reloaded.
QCoro::Task<> HomePage::createRuleFrom(Transaction line) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<std::optional<CategoryRule>> making =
        createRuleFromLine(this, state_->api(), line.title, line.category, allCategories(*state_));
    const std::optional<CategoryRule> rule = co_await making;
    if (!self) co_return;
    // Done before looking at the result, so a dialog closed without a rule also frees the flag.
    sheetClosedNow();
    if (!rule) co_return;
    showMessage(QStringLiteral("Règle enregistrée : ") + ruleSentence(*rule));
    // The categories page stays alive between tab changes and is not rebuilt when shown, so it has
    // to be told.
    categoriesPage_->rulesChanged();
}

QCoro::Task<> HomePage::showImports(BankAccount bank) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<> listing = showAccountImports(this, *state_, std::move(bank));
    co_await listing;
    if (self) sheetClosedNow();
}

// When another sheet is open this completes at once without onSave being handed on, so completion
// alone does not mean that anything was saved.
QCoro::Task<> HomePage::openBankSheet(std::optional<BankAccount> bank, SaveBank onSave) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<> sheet = mivelo::showBankSheet(this, std::move(bank), std::move(onSave));
    co_await sheet;
    if (self) sheetClosedNow();
}

QCoro::Task<> HomePage::openRecurringSheet(std::optional<RecurringTransaction> recurring,
                                           SaveRecurring onSave) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<> sheet =
        mivelo::showRecurringSheet(this, std::move(recurring), std::move(onSave), state_->banks(),
                                   allCategories(*state_), state_->now());
    co_await sheet;
    if (self) sheetClosedNow();
}

QCoro::Task<> HomePage::openTransferSheet(std::optional<TransferDraft> filled,
                                          SaveTransfer onSave) {
    if (sheetOpen_) co_return;
    sheetOpen_ = true;
    QPointer<HomePage> self(this);
    QCoro::Task<> sheet = mivelo::showTransferSheet(this, state_->banks(), std::move(onSave),
                                                    state_->now().date(), std::move(filled));
    co_await sheet;
    if (self) sheetClosedNow();
}

// Does not go through sheetOpen_: the settings are a page of their own, not a sheet. The page
// works on one account's key, so without a key, or with an empty one, only a message is shown.
void HomePage::openSecurity() {
    const std::optional<QString> key = state_->api().currentUserKey();
    if (!key || key->isEmpty()) {
        queueMessage(QStringLiteral("Compte connecté introuvable."));
        return;
    }
    // window() is the top-level widget; the cast gives null when that is not the application
    // shell.
    auto* shell = qobject_cast<MiveloApp*>(window());
    auto* settingsPage = new SecuritySettingsPage(state_->api(), *key);
    settingsPage->setObjectName(QStringLiteral("securitySettingsPage"));
    connect(settingsPage, &SecuritySettingsPage::signInRequired, this, &HomePage::signedOut);
    if (!shell) {  // a home screen outside the shell (tests): show the page on its own
        // The page was made without a parent, so outside the shell nothing else would delete it;
        // closing it does.
        settingsPage->setAttribute(Qt::WA_DeleteOnClose);
        connect(settingsPage, &SecuritySettingsPage::backRequested, settingsPage, &QWidget::close);
        settingsPage->show();
        return;
    }
    shell->push(settingsPage);
    // With the shell as context, the connection ends when either the shell or the settings page is
    // destroyed, so the two captured pointers are valid whenever the lambda runs.
    connect(settingsPage, &SecuritySettingsPage::backRequested, shell,
            [shell, settingsPage] { shell->pop(settingsPage); });
}

}  // namespace mivelo
