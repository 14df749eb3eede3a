// Fixed widths that are a minimum, not a cap: a widget whose text in the
// current language is wider than its designed width grows to show it whole,
// and fixed gaps between controls give way before a row overflows.
#pragma once
#include <QStringList>

class QBoxLayout;
class QWidget;

namespace qwt {

// Width `w` needs to show each of `texts` whole (a button's or label's own
// size hint with that text, padding of its style included).
int width_for_texts(QWidget* w, const QStringList& texts);

// Fixes the width of `w` at `design_width`, or wider when one of `texts`
// (every text the widget may show in the current language) needs it.
void fit_fixed_width(QWidget* w, int design_width, const QStringList& texts);

// Fixes the width of a box at `design_width`, or at what its contents need.
void fit_box_width(QWidget* box, int design_width);

// A gap of `px` in a row that shrinks (down to nothing) when the row is
// short of room, instead of widening the window.
void add_soft_spacing(QBoxLayout* layout, int px);

}  // namespace qwt
