// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QStringList>
#include <QWidget>

namespace mivelo {

// Two or three exclusive segments in one rounded outline; the chosen one is filled with the tonal
// colour and carries a check mark. Click a segment, or use Left/Right with the keyboard.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(QWidget* parent = nullptr);

    // Adds a segment with its text and an optional icon name (shown when not selected).
    int addSegment(const QString& text, const QString& iconName = {});
    int count() const { return static_cast<int>(segments_.size()); }
    QString segmentText(int index) const;

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    // The rectangle of a segment, in this widget's coordinates (for clicks in tests).
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Segment {
        QString text;
        QString icon;
    };
    int segmentAt(const QPoint& pos) const;
    QList<Segment> segments_;
    int current_ = -1;
    int hovered_ = -1;
};

}  // namespace mivelo
