// Paints a small overlay widget, with its children, from a picture of its
// last real paint while its look has not changed. Overlays that sit on top
// of a plot are repainted with every frame of the plot; their style-sheet
// borders and text cost more than the plot itself. Focus, hover and any
// style, font, size or state change go back to real painting, and the key
// function names what else the look depends on (text, value, selection).
#pragma once
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>

class QPainter;
class QRegion;
class QWidget;

namespace qwt {

class OverlayPaintCache : public QObject {
public:
    OverlayPaintCache(QWidget* widget, std::function<QString()> key);

    // Paints of the widget that really ran its own painting code.
    int real_paints() const { return real_paints_; }
    // Paints of the widget from its picture, in a painter of its own.
    int picture_paints() const { return picture_paints_; }
    bool cached() const { return !picture_.isNull(); }
    // Overlays that look alike (the same label on every cell) share one
    // picture: equal keys here.
    qint64 picture_id() const { return picture_.cacheKey(); }
    void invalidate();

    // The widget beneath the overlay may paint the picture in its own paint
    // (one painter for both); the overlay's paint that follows in the same
    // pass then leaves it as it is.
    void set_host(QWidget* host);
    // Called by the host in its paint with the region being painted: draws
    // the picture where the overlay sits when it is usable and lies within
    // the host. Returns whether it drew.
    //
    // While the host draws it, the overlay rests: Qt leaves it out of the
    // paints that follow (its updates are off), which spares a paint event
    // for it and each of its children on every frame of the host. Hover,
    // focus, a change of style, size, place or visibility wake it at once;
    // so does the host, in the same pass, when it cannot draw it. An edit's
    // new text (a spin box's value) asks for a paint of the edit, and the
    // host, painting beneath, finds the picture out of date and wakes it. A
    // label's new text made while it rests shows at the host's next paint.
    bool paint_on_host(QPainter& p, const QRegion& region);
    // The host was hidden: whatever it drew is gone.
    void host_hidden();
    bool resting() const { return resting_; }
    // Resting can be turned off (for all overlays), to measure what it saves.
    static void set_resting_allowed(bool on);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    bool live() const;  // focused or hovered: always paint for real
    bool usable() const;  // the picture shows the overlay as it is now
    void take_picture();
    void rest();
    void wake();
    QWidget* widget_;
    std::function<QString()> key_;
    QPixmap picture_;
    QString picture_key_;
    bool taking_ = false;
    bool picture_queued_ = false;
    int real_paints_ = 0;
    int picture_paints_ = 0;
    // A plain pointer, cleared when the host goes: the host's paint reads
    // it for every overlay and frame, where a QPointer's check costs a
    // cache miss.
    QWidget* host_ = nullptr;
    QMetaObject::Connection host_gone_;
    bool host_drew_ = false;
    bool resting_ = false;
};

}  // namespace qwt
