#pragma once

#include "data_file.h"
#include "version_vector.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// What this computer keeps about one data file outside the folder that a
// file-sync tool carries: the versions of the file it wrote or read lately
// (so that a version made on another computer can be merged against the last
// version both had), the window's position here, and the lock that lets one
// writer at a time read, merge and write the file.
//
// Lives under the user's data folder (~/.local/share/tarvelin/files/<key>/),
// one folder per data file, named after a hash of the file's absolute path.
class LocalState final {
public:
    explicit LocalState(const QString& data_file);

    // The user's folder for all of this (under XDG_DATA_HOME), as it is now.
    [[nodiscard]] static QString root();
    // This computer's name in version vectors: random, made once per user
    // and kept in the root folder. Read when the state is made.
    [[nodiscard]] const std::string& computer() const { return _computer; }

    [[nodiscard]] QString folder() const { return _folder; }
    [[nodiscard]] QString lock_path() const;

    struct Kept {
        VersionVector version;
        QString file;
        bool written = false;
    };

    // Keeps `bytes` (a whole document) as the version `version`, newest last.
    // `written`: this computer wrote it (rather than read it). Returns the
    // name it is kept under (empty when it could not be kept).
    QString record(const VersionVector& version, const QByteArray& bytes, bool written);
    // The newest kept version that `other` descends from, without its bytes.
    [[nodiscard]] std::optional<Kept> base_entry(const VersionVector& other) const;
    [[nodiscard]] std::optional<QByteArray> read_kept(const Kept& kept) const;
    // True when the history holds exactly this version with these bytes.
    [[nodiscard]] bool holds(const VersionVector& version) const;
    // The newest kept version that `other` descends from: the last version
    // this computer had that the other side had too.
    [[nodiscard]] std::optional<QByteArray> base_for(const VersionVector& other) const;
    // The newest version this computer wrote, and its bytes.
    [[nodiscard]] std::optional<std::pair<VersionVector, QByteArray>> last_written() const;
    // The highest count this computer gave itself in any kept version.
    [[nodiscard]] std::uint64_t own_count() const;
    // Drops the versions older than the newest one `other` descends from:
    // later versions of that side descend from it too.
    void forget_before_base_of(const VersionVector& other);

    [[nodiscard]] std::optional<WindowPosition> position() const;
    void set_position(WindowPosition position);

    // How many versions are kept at most; older ones go first.
    static constexpr int max_versions = 64;

private:
    void load_index();
    void save_index() const;

    QString _folder;
    std::string _computer;
    std::vector<Kept> _kept;
    std::uint64_t _next_file = 1;
};
