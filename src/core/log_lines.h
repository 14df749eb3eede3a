// The lines a log view holds: time-stamped messages split at their line
// breaks, at most `cap` of them, the oldest dropped with one note line on top
// saying how many. Plain storage with no layout, so that appending costs the
// same whether anybody looks or not, and the same with the store full as
// with it nearly empty.
#pragma once
#include <QString>
#include <QStringList>
#include <QTime>

#include <deque>

namespace qwt {

class LogLines {
public:
    explicit LogLines(int cap);

    // Appends each message as "[HH:MM:SS] msg" stamped with `now`. A message
    // with line breaks gives one row per line, as in a plain-text document.
    // Returns the number of rows appended.
    int append(const QStringList& msgs, const QTime& now);
    void clear();

    int cap() const { return _cap; }
    // Rows: the note (while lines have been dropped), then the kept lines.
    int rows() const { return static_cast<int>(_kept.size()) + (_dropped > 0 ? 1 : 0); }
    const QString& row(int r) const;
    bool has_note() const { return _dropped > 0; }
    // Lines dropped from the top since construction or the last clear.
    qint64 dropped() const { return _dropped; }

    // Every line appended since the last clear has an id, counting from 0;
    // ids stay with their line while older lines are dropped, so a view can
    // keep its place and selection. The note's id is below every kept
    // line's, and the id of a dropped line maps to the note's row.
    qint64 id_of(int row) const;
    int row_of(qint64 id) const;

    // All rows joined by '\n', as a plain-text document gives its text.
    QString text() const;

    // The note's message for `n` dropped lines of a store capped at `cap`.
    static QString dropped_text(qint64 n, int cap);

private:
    void _trim(const QTime& now);
    int _cap;
    std::deque<QString> _kept;
    qint64 _dropped = 0;
    QString _note;
};

}  // namespace qwt
