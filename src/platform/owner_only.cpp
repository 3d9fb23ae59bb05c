#include "platform/owner_only.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

constexpr QFileDevice::Permissions OWNER_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OWNER_FOLDER = OWNER_FILE | QFileDevice::ExeOwner;

// Qt reports the owner's bits twice (as owner and as user); only the
// owner, group and other bits are compared.
constexpr QFileDevice::Permissions MODE_BITS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
    QFileDevice::ExeOther;

bool has_modes(const QString& path, QFileDevice::Permissions wanted) {
    return (QFileInfo(path).permissions() & MODE_BITS) == wanted;
}

}  // namespace

bool make_owner_only_folder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    return has_modes(path, OWNER_FOLDER) || QFile::setPermissions(path, OWNER_FOLDER);
}

bool make_owner_only_file(const QString& path, bool create) {
    if (!QFileInfo::exists(path)) {
        if (!create)
            return true;
        // Made with its modes, not changed after: no moment when it is open to others.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OWNER_FILE))
            return QFileInfo::exists(path) && make_owner_only_file(path);
        file.close();
    }
    return has_modes(path, OWNER_FILE) || QFile::setPermissions(path, OWNER_FILE);
}

bool write_owner_only_file(const QString& path, const QByteArray& bytes, QString* error) {
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    const bool written =
        file.open() && file.setPermissions(OWNER_FILE) && file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    // From here the file is kept by name: the temporary one would go with
    // the object, and after the rename that name is the finished file.
    file.setAutoRemove(false);
    if (!file.rename(path)) {
        if (error)
            *error = file.errorString();
        QFile::remove(file.fileName());
        return false;
    }
    return true;
}
