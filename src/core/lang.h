// Run-time translation: Chinese texts everywhere, English through one table.
#pragma once
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace qwt {

QString tr(const QString& s);
QString current_lang();
void set_lang(const QString& lang);
void on_change(std::function<void(const QString&)> cb);

// The Chinese-to-English table in its own order; keys match exactly.
const std::vector<std::pair<QString, QString>>& TR();

}  // namespace qwt
