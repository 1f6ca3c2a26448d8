#include "server_copy.h"

#include <utility>

namespace {

// The line that starts at `from` without its line end (LF or CRLF), and
// where the next one starts.
QByteArrayView line_at(const QByteArray& text, qsizetype from, qsizetype* next) {
    qsizetype end = text.indexOf('\n', from);
    *next = end < 0 ? text.size() : end + 1;
    if (end < 0) {
        end = text.size();
    }
    if (end > from && text[end - 1] == '\r') {
        --end;
    }
    return QByteArrayView(text.constData() + from, end - from);
}

bool is(QByteArrayView line, const char* expected) {
    return line.compare(QByteArrayView(expected), Qt::CaseInsensitive) == 0;
}

} // namespace

// Line by line: a line that is not a folded continuation (those begin with a
// space or a tab) and reads BEGIN:VTIMEZONE opens a block, END:VTIMEZONE
// closes it. Values cannot hold a line break, so no event text looks so.
ServerCopy::ServerCopy(const QByteArray& text) {
    qsizetype kept_from = 0; // start of the text not yet copied to _rest
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype next = 0;
        const QByteArrayView line = line_at(text, at, &next);
        if (!is(line, "BEGIN:VTIMEZONE")) {
            at = next;
            continue;
        }
        qsizetype end = next;
        bool closed = false;
        while (end < text.size()) {
            qsizetype after = 0;
            const QByteArrayView inner = line_at(text, end, &after);
            end = after;
            if (is(inner, "END:VTIMEZONE")) {
                closed = true;
                break;
            }
            if (is(inner, "BEGIN:VTIMEZONE")) {
                break;
            }
        }
        if (!closed) {
            *this = ServerCopy();
            _rest = text;
            return;
        }
        _rest.append(text.constData() + kept_from, at - kept_from);
        _zones.push_back({_rest.size(), text.mid(at, end - at)});
        kept_from = end;
        at = end;
    }
    if (_zones.empty()) {
        _rest = text; // shares the bytes
    } else {
        _rest.append(text.constData() + kept_from, text.size() - kept_from);
        _rest.squeeze(); // kept for long, thousands of them
    }
}

std::optional<ServerCopy> ServerCopy::from_parts(QByteArray rest, std::vector<Zone> zones) {
    qsizetype last = 0;
    for (const Zone& zone : zones) {
        if (zone.at < last || zone.at > rest.size() || zone.block.isEmpty()) {
            return std::nullopt;
        }
        last = zone.at;
    }
    ServerCopy copy;
    copy._rest = std::move(rest);
    copy._zones = std::move(zones);
    return copy;
}

QByteArray ServerCopy::text() const {
    if (_zones.empty()) {
        return _rest;
    }
    QByteArray text;
    qsizetype size = _rest.size();
    for (const Zone& zone : _zones) {
        size += zone.block.size();
    }
    text.reserve(size);
    qsizetype from = 0;
    for (const Zone& zone : _zones) {
        text.append(_rest.constData() + from, zone.at - from);
        text.append(zone.block);
        from = zone.at;
    }
    text.append(_rest.constData() + from, _rest.size() - from);
    return text;
}
