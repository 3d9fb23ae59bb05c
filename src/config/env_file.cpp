/*
 * Turns .env text into key and value pairs and puts them into the process environment. The parser
 * moves one cursor forward through the text: parse() finds the key, picks a reader by the first
 * character of the value and then drops the rest of the line. A reader reports a missing closing
 * quote through its flag, and parse() discards that entry. apply_env_file() sets the pairs in file
 * order.
 */
#include "config/env_file.h"

#include <QFile>

namespace {

class EnvParser {
public:
    explicit EnvParser(const QString& text) : _s(text) {}

    EnvEntries parse() {
        EnvEntries entries;
        while (_i < _s.size()) {
            skip_blanks();
            if (at_line_end()) {
                skip_line();
                continue;
            }
            if (_s[_i] == u'#') {
                skip_line();
                continue;
            }
            // The blank after the word is required, so a key such as exported or export itself
            // stays a key.
            if (_s.mid(_i, 7) == QLatin1String("export ") || _s.mid(_i, 7) == QLatin1String("export\t")) {
                _i += 7;
                skip_blanks();
            }
            const qsizetype key_start = _i;
            // Stopping at the line end keeps a line without = from taking the one on the next
            // line.
            while (_i < _s.size() && _s[_i] != u'=' && _s[_i] != u'\n' && _s[_i] != u'#')
                ++_i;
            if (_i >= _s.size() || _s[_i] != u'=') {
                skip_line();
                continue;
            }
            // For export A = "x" # note the key text is "A ", trimmed to A; the value is x and
            // skip_line() drops the note.
            const QString key = _s.mid(key_start, _i - key_start).trimmed();
            ++_i;  // '='
            skip_blanks();
            bool ok = true;
            QString value;
            if (_i < _s.size() && _s[_i] == u'"') {
                value = read_double_quoted(&ok);
            } else if (_i < _s.size() && _s[_i] == u'\'') {
                value = read_single_quoted(&ok);
            } else {
                value = read_plain();
            }
            // Runs before the entry is judged, so the cursor has moved on even when the entry is
            // dropped.
            skip_line();
            // A blank inside the key, as in A B=1, makes the line malformed.
            if (!ok || key.isEmpty() || key.contains(u' ') || key.contains(u'\t'))
                continue;
            entries.append({key, value});
        }
        return entries;
    }

private:
    // The carriage return counts too, so an empty line with Windows line ends is seen as blank.
    bool at_line_end() const { return _i >= _s.size() || _s[_i] == u'\n' || _s[_i] == u'\r'; }
    void skip_blanks() {
        while (_i < _s.size() && (_s[_i] == u' ' || _s[_i] == u'\t'))
            ++_i;
    }
    void skip_line() {
        while (_i < _s.size() && _s[_i] != u'\n')
            ++_i;
        if (_i < _s.size())
            ++_i;
    }

    // A value in double quotes may span lines and knows the usual escapes.
    QString read_double_quoted(bool* ok) {
        QString out;
        ++_i;
        while (_i < _s.size()) {
            const QChar c = _s[_i++];
            if (c == u'"')
                return out;
            // A backslash as the very last character has nothing to escape and is added as it
            // stands.
            if (c == u'\\' && _i < _s.size()) {
                const QChar e = _s[_i++];
                switch (e.unicode()) {
                    case 'n':
                        out += u'\n';
                        break;
                    case 't':
                        out += u'\t';
                        break;
                    case 'r':
                        out += u'\r';
                        break;
                    case '"':
                        out += u'"';
                        break;
                    case '\\':
                        out += u'\\';
                        break;
                    case '\'':
                        out += u'\'';
                        break;
                    // An unknown escape keeps its backslash: "C:\data" stays as typed, while the
                    // \n in "C:\new" becomes a line break.
                    default:
                        out += u'\\';
                        out += e;
                }
                continue;
            }
            out += c;
        }
        *ok = false;  // no closing quote: the rest of the file is not a value
        return {};
    }

    // A value in single quotes is taken literally.
    QString read_single_quoted(bool* ok) {
        ++_i;
        // The search covers all the remaining text, so this value may span lines as well.
        const qsizetype end = _s.indexOf(u'\'', _i);
        if (end < 0) {
            // Moves to the end, as the double-quoted reader does, so the leftover text is not
            // parsed as further entries.
            _i = _s.size();
            *ok = false;
            return {};
        }
        const QString out = _s.mid(_i, end - _i);
        _i = end + 1;
        return out;
    }

    // A plain value ends at the line end or at a # that follows a blank.
    QString read_plain() {
        const qsizetype start = _i;
        while (_i < _s.size() && _s[_i] != u'\n') {
            // a#b # c gives a#b, and a # that is the first character belongs to the value, as in
            // #fff.
            if (_s[_i] == u'#' && _i > start && (_s[_i - 1] == u' ' || _s[_i - 1] == u'\t'))
                break;
            ++_i;
        }
        // Trimming also removes the carriage return of a Windows line end.
        return _s.mid(start, _i - start).trimmed();
    }

    // Only a reference: the text must outlive the parser.
    const QString& _s;
    qsizetype _i = 0;
};

}  // namespace

EnvEntries parse_env_text(QByteArrayView text) {
    QString s = QString::fromUtf8(text);
    // A byte order mark left in place would become part of the first key.
    if (s.startsWith(QChar(0xFEFF)))
        s.remove(0, 1);
    return EnvParser(s).parse();
}

bool apply_env_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const auto& [key, value] : parse_env_text(file.readAll())) {
        const QByteArray name = key.toLocal8Bit();
        // Also makes the first of two entries win: after A=1 is set, a later A=2 is skipped.
        if (qEnvironmentVariableIsSet(name.constData()))
            continue;
        qputenv(name.constData(), value.toUtf8());
    }
    return true;
}
