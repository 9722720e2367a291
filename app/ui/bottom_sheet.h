// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace mivelo {

// A modal sheet that slides up from the bottom of the window over a dim scrim: rounded top corners,
// a drag handle, and the content in a scroll area. The sheet is as tall as its content (up to 90 %
// of the window) and follows it when the content grows or shrinks. The content decides when to
// close: BottomSheet::of(this)->close(result). A dismissible sheet (the default) also closes, with
// no result, on a click on the scrim, on Escape, or when its handle is pulled down, except while
// its save runs.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the content.
    explicit BottomSheet(QWidget* content);

    QWidget* content() const { return content_; }
    void setDismissible(bool dismissible);
    bool isDismissible() const { return dismissible_; }
    // While its content saves, a sheet is not dismissed: Escape and the scrim do nothing and the
    // handle stays put. close() still ends it (the window is going, or the save succeeded).
    void setSaving(bool saving);
    bool isSaving() const { return saving_; }
    // Space around the content (default 20 at the sides, 24 below, and the handle's band above).
    void setContentMargins(const QMargins& margins);

    // Ends the sheet with this result (an invalid QVariant means no result). Only the first call counts.
    void close(const QVariant& result = {});
    // Closes with no result, as Escape, the scrim and the handle do: only a sheet that may be
    // dismissed now.
    void dismiss();
    bool isClosed() const { return closed_; }

    // The sheet that holds this widget, or null.
    static BottomSheet* of(QWidget* inside);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void closed(const QVariant& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool mayDismiss() const { return dismissible_ && !saving_ && !closed_; }
    void updateLayer();

    QWidget* content_;
    QScrollArea* scroll_;
    QMargins margins_;
    bool dismissible_ = true;
    bool saving_ = false;
    bool closed_ = false;
    int dragStartY_ = -1;
    int dragOffset_ = 0;
};

struct SheetOptions {
    bool dismissible = true;
};

// Opens the content in a bottom sheet over the window of `over` and completes with the result
// given to close() once the sheet has closed (an invalid QVariant when dismissed, or when `over`
// is destroyed, which also closes the sheet).
QCoro::Task<QVariant> showBottomSheet(QWidget* over, QWidget* content, SheetOptions options = {});

}  // namespace mivelo
