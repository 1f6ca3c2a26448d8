#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// The text a server last gave (or took) for one resource, held without its
// VTIMEZONE blocks. Every event of a calendar carries the same few zones,
// thousands of bytes each, beside an event of a few hundred: the sync state
// keeps each zone once and each copy points to it. The text comes back
// byte for byte, zones where they stood, when the event is written again.
class ServerCopy final {
public:
    // A zone block and where it stood in the text left without the blocks.
    struct Zone {
        qsizetype at = 0;
        QByteArray block; // from "BEGIN:VTIMEZONE" to the end of "END:VTIMEZONE"'s line
    };

    ServerCopy() = default;
    // Takes the text apart; a text whose zone blocks do not close is kept whole.
    explicit ServerCopy(const QByteArray& text);
    // From the parts the state file holds; nothing when they do not fit
    // together (positions beyond the text or out of order).
    [[nodiscard]] static std::optional<ServerCopy> from_parts(QByteArray rest,
                                                              std::vector<Zone> zones);

    // The text as it was given.
    [[nodiscard]] QByteArray text() const;
    [[nodiscard]] bool isEmpty() const { return _rest.isEmpty() && _zones.empty(); }

    [[nodiscard]] const QByteArray& rest() const { return _rest; }
    [[nodiscard]] const std::vector<Zone>& zones() const { return _zones; }
    // For the state to share one copy of each block between resources.
    [[nodiscard]] std::vector<Zone>& zones() { return _zones; }

private:
    QByteArray _rest;
    std::vector<Zone> _zones;
};
