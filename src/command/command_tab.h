// The command console's page. For now an empty page with the operations the
// main window calls; the console itself fills it in later.
#pragma once
#include <QWidget>

namespace qwt {

class WindowServices;

class CommandTab : public QWidget {
    Q_OBJECT
public:
    explicit CommandTab(WindowServices* mainwin, QWidget* parent = nullptr);

    WindowServices* mainwin = nullptr;

    void read_all_parameters();
    void save_all_inputs();
    void reset_to_defaults();
    void retranslate();
};

}  // namespace qwt
