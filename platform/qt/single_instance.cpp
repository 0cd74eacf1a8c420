#include "platform/qt/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/store_location.h"

namespace mw::qt {
namespace {

constexpr char kShowRequest[] = "show\n";

QString Absolute(const char* value) {
  return value && value[0] == '/' ? QString::fromLocal8Bit(value) : QString();
}

// Creates `path` with mode 0700 when missing; refuses one that is not a real folder of this
// user that only this user can enter (another user could plant a lock or a socket in it).
QString MakePrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0)
    return QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(path);
  if (st.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(path);
  if ((st.st_mode & 077) != 0)
    return QStringLiteral("%1 can be entered by other users (mode %2); it must be 0700")
        .arg(path, QString::number(st.st_mode & 0777, 8));
  return {};
}

}  // namespace

QString SingleInstance::DefaultFolder() {
  if (QString runtime = Absolute(std::getenv("XDG_RUNTIME_DIR")); !runtime.isEmpty())
    return QDir(runtime).filePath(QStringLiteral("mousewright"));
  QString cache = Absolute(std::getenv("XDG_CACHE_HOME"));
  if (cache.isEmpty()) {
    const std::string home = UserDirsFromEnvironment().home;
    if (home.empty()) return {};
    cache = QDir(QString::fromStdString(home)).filePath(QStringLiteral(".cache"));
  }
  return QDir(cache).filePath(QStringLiteral("mousewright"));
}

SingleInstance::SingleInstance(QString folder) : folder_(folder.isEmpty() ? DefaultFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

SingleInstance::Outcome SingleInstance::Acquire() {
  if (folder_.isEmpty()) {
    error_ = QStringLiteral("there is no private folder for the program's lock: set XDG_RUNTIME_DIR or HOME");
    return Outcome::kRefused;
  }
  // The parent of a cache folder may be missing on a fresh account; it is the user's own.
  QDir().mkpath(QFileInfo(folder_).absolutePath());
  if (error_ = MakePrivateFolder(folder_); !error_.isEmpty()) return Outcome::kRefused;
  const QByteArray lock_path = QFile::encodeName(QDir(folder_).filePath(QStringLiteral("lock")));
  lock_fd_ = ::open(lock_path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    error_ = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(lock_path), QString::fromLocal8Bit(std::strerror(errno)));
    return Outcome::kRefused;
  }
  // Held until this process ends, whichever way it ends.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return Outcome::kAnotherRuns;

  const QString socket = QDir(folder_).filePath(QStringLiteral("socket"));
  QLocalServer::removeServer(socket);  // a socket file left by a crash
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
      QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection] {
        if (connection->readAll().startsWith("show") && on_show_) on_show_();
        connection->disconnectFromServer();
      });
      QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    }
  });
  server_->listen(socket);
  return Outcome::kThisRuns;
}

bool SingleInstance::AskRunningToShow() {
  QLocalSocket socket;
  socket.connectToServer(QDir(folder_).filePath(QStringLiteral("socket")));
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest);
  return socket.waitForBytesWritten(2000);
}

}  // namespace mw::qt
