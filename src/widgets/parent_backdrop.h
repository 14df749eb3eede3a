// What a parent draws beneath one of its child widgets, kept as a picture.
//
// A widget that paints every pixel of its rectangle, this picture first,
// can be marked opaque, and its repaints then leave the widgets beneath it
// alone. Under a style sheet no widget is opaque by itself, and a label or
// scroll bar that changes with every batch repainted all of its parent.
//
// The owner forwards its own events (after handling them) and its parent's
// (it watches the parent as an event filter); the picture is taken anew
// after a move, a resize or a change of style, palette or parent.
#pragma once
#include <QPixmap>

class QEvent;
class QObject;
class QPainter;
class QWidget;

namespace qwt {

class ParentBackdrop {
public:
    // Marks `owner` opaque and watches its parent.
    explicit ParentBackdrop(QWidget* owner);

    // The owner's own events, after it has handled them.
    void owner_event(QEvent* ev);
    // The owner's event filter passes on what it sees.
    void filter_event(QObject* obj, QEvent* ev);

    // Fills the owner with what its parent draws beneath it (the window
    // colour where it has no parent).
    void paint(QPainter& p);

private:
    void watch_parent();
    QWidget* owner_;
    QObject* watched_ = nullptr;
    QPixmap picture_;
};

}  // namespace qwt
