// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace mivelo {

// The in-window modal layer behind dialogs and bottom sheets: it covers the whole window with a dim
// scrim that takes every click, holds one panel (centred, or at the bottom), and keeps the keyboard
// inside that panel while open (Tab cycles within it; focus that lands elsewhere in the window is
// brought back; window shortcuts of the content beneath are held). Layers stack: the newest is on
// top, the window's message bar above them all.
//
// A panel that had a parent (a dialog made by a screen) is given back to it when the layer starts
// closing; a panel without one is deleted with the layer.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Centre, Bottom };

    ModalLayer(QWidget* anyWidgetOfWindow, QWidget* panel, Placement placement);
    ~ModalLayer() override;

    QWidget* panel() const { return panel_; }
    Placement placement() const { return placement_; }

    // Dismissible layers ask their panel to close on a click on the scrim or on Escape.
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isDismissible() const { return dismissible_; }

    // Largest panel width (Centre: 560 by default; Bottom: 640).
    void setMaxPanelWidth(int width);
    // Moves a bottom panel down while its drag handle is pulled.
    void setDragOffset(int offset);

    // Shows the layer with its entrance animation and moves the focus into the panel.
    void open();
    // Starts the closing animation; the layer deletes itself at its end. Without animation the
    // layer goes at once (the window is going away).
    void close(bool animated = true);
    bool isClosing() const { return closing_; }

    // The open layers of the window that holds `widget`, bottom to top.
    static QList<ModalLayer*> layersOf(QWidget* widget);

    // Entrance and exit durations, for every layer (tests shorten them).
    static void setAnimationDurations(int openMs, int closeMs);

public slots:
    void placePanel();

signals:
    void dismissRequested();
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool isTopmost() const;
    bool belongsHere(const QWidget* widget) const;
    QList<QWidget*> focusCandidates() const;
    void focusInside();
    QRect panelRect(qreal progress) const;
    void finish();

    QPointer<QWidget> panel_;
    QPointer<QWidget> returnParent_;
    Qt::WindowFlags returnFlags_;
    QPointer<QWidget> initialFocus_;
    QPointer<QWidget> focusBefore_;
    QPointer<QWidget> lastFocusInside_;
    Placement placement_;
    bool dismissible_ = true;
    bool closing_ = false;
    bool pressedOnScrim_ = false;
    int maxPanelWidth_;
    int dragOffset_ = 0;
    qreal progress_ = 0;
    QVariantAnimation* animation_;
};

}  // namespace mivelo
