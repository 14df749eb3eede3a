// Run-time translation: Chinese texts everywhere, English through one table.
#pragma once
#include <QString>
#include <functional>

namespace qwt {

QString tr(const QString& s);
QString current_lang();
void set_lang(const QString& lang);
void on_change(std::function<void(const QString&)> cb);

}  // namespace qwt
