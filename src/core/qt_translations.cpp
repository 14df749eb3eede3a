/*
 * Loads Qt's zh_CN base catalogue once, then installs or removes it as the program's language
 * changes, so Qt's built-in texts follow current_lang(). The translator is held in a
 * function-local QPointer, and apply() does nothing until install_qt_translations has stored one.
 */
#include "core/qt_translations.h"

#include "core/lang.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace qwt {

namespace {

// Owned by the application object, so it goes with it.
QPointer<QTranslator>& translator() {
    static QPointer<QTranslator> t;
    return t;
}

void apply(const QString& lang) {
    QTranslator* t = translator();
    if (!t) return;
    QCoreApplication::removeTranslator(t);
    // Removing first keeps the catalogue from being installed twice. Any language other than "en"
    // gets the Chinese catalogue.
    if (lang != QLatin1String("en")) QCoreApplication::installTranslator(t);
}

}  // namespace

QString qt_translations_dir() { return QLibraryInfo::location(QLibraryInfo::TranslationsPath); }

bool install_qt_translations() {
    QCoreApplication* app = QCoreApplication::instance();
    // Returns at once and reports whether a translator is already held: false when no application
    // object exists yet, true on a repeat call.
    if (!app || translator()) return bool(translator());
    auto* t = new QTranslator(app);
    // On failure the translator is deleted straight away instead of waiting for the application
    // object to delete it.
    if (!t->load(QStringLiteral("qtbase_zh_CN"), qt_translations_dir())) {
        delete t;
        return false;
    }
    translator() = t;
    apply(current_lang());
    on_change([](const QString& lang) { apply(lang); });
    return true;
}

}  // namespace qwt
