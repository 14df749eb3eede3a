// Paints a small overlay widget, with its children, from a picture of its
// last real paint while its look has not changed. Overlays that sit on top
// of a plot are repainted with every frame of the plot; their style-sheet
// borders and text cost more than the plot itself. Focus, hover and any
// style, font, size or state change go back to real painting, and the key
// function names what else the look depends on (text, value, selection).
#pragma once
#include <QObject>
#include <QPixmap>
#include <QString>
#include <functional>

class QWidget;

namespace qwt {

class OverlayPaintCache : public QObject {
public:
    OverlayPaintCache(QWidget* widget, std::function<QString()> key);

    // Paints of the widget that really ran its own painting code.
    int real_paints() const { return real_paints_; }
    bool cached() const { return !picture_.isNull(); }
    void invalidate();

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    bool live() const;  // focused or hovered: always paint for real
    void take_picture();
    QWidget* widget_;
    std::function<QString()> key_;
    QPixmap picture_;
    QString picture_key_;
    bool taking_ = false;
    bool picture_queued_ = false;
    int real_paints_ = 0;
};

}  // namespace qwt
