// The plain panel behind each console section: white, with every grid row
// underlaid by a full-width stripe, light blue on even rows (the header is
// row 0) and white on odd ones, so that long rows stay easy to follow.
#pragma once
#include <QWidget>

namespace qwt {

class StripedGroupBox : public QWidget {
    Q_OBJECT
public:
    explicit StripedGroupBox(QWidget* parent = nullptr);

    static const QColor EVEN_ROW;  // #dbe8ff
    static const QColor ODD_ROW;   // #ffffff

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qwt
