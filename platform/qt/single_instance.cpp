#include "platform/qt/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/store_location.h"

namespace mw::qt {
namespace {

// "show\n", or "show TOKEN\n": a token is printable ASCII without blanks.
constexpr char kShowRequest[] = "show";
constexpr std::size_t kMaxToken = 256;

bool IsToken(std::string_view text) {
  return !text.empty() && text.size() <= kMaxToken &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

// The socket's address; false when the path does not fit one (a very long runtime folder).
bool Address(const QString& path, sockaddr_un* address) {
  const QByteArray native = QFile::encodeName(path);
  *address = {};
  address->sun_family = AF_UNIX;
  if (native.size() >= static_cast<qsizetype>(sizeof(address->sun_path))) return false;
  std::memcpy(address->sun_path, native.constData(), static_cast<std::size_t>(native.size()));
  return true;
}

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
  for (auto& [fd, notifier] : connections_) {
    notifier.reset();
    ::close(fd);
  }
  server_notifier_.reset();
  if (server_fd_ >= 0) ::close(server_fd_);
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

  Listen(QDir(folder_).filePath(QStringLiteral("socket")));
  return Outcome::kThisRuns;
}

// A plain Unix socket rather than Qt's local sockets: the network module and the libraries it
// brings cost every start megabytes and milliseconds for this one-line request.
void SingleInstance::Listen(const QString& path) {
  sockaddr_un address;
  if (!Address(path, &address)) return;  // a second start then finds no one to ask, and says so
  ::unlink(address.sun_path);            // a socket left by a crash; only the lock holder gets here
  server_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (server_fd_ < 0) return;
  if (::bind(server_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server_fd_, 8) != 0) {
    ::close(server_fd_);
    server_fd_ = -1;
    return;
  }
  server_notifier_ = std::make_unique<QSocketNotifier>(server_fd_, QSocketNotifier::Read);
  QObject::connect(server_notifier_.get(), &QSocketNotifier::activated, server_notifier_.get(),
                   [this] { AcceptConnections(); });
}

void SingleInstance::AcceptConnections() {
  for (;;) {
    const int fd = ::accept4(server_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, fd] { ReadRequest(fd); });
    connections_[fd] = std::move(notifier);
  }
}

// One request a connection; a caller that closes without asking is simply let go.
void SingleInstance::ReadRequest(int fd) {
  char buffer[kMaxToken + 16];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  const std::string_view request(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  const bool show = request.starts_with(kShowRequest);
  std::string_view token;
  if (const std::size_t end = request.find('\n'); show && request.starts_with("show ") && end != std::string_view::npos)
    token = request.substr(5, end - 5);
  if (!IsToken(token)) token = {};
  // Off before the socket closes (a closed socket would wake the loop as invalid); deleting
  // the notifier inside its own signal is left to the event loop.
  const auto connection = connections_.find(fd);
  connection->second->setEnabled(false);
  connection->second.release()->deleteLater();
  connections_.erase(connection);
  ::close(fd);
  if (show && on_show_) on_show_(QString::fromLatin1(token.data(), static_cast<qsizetype>(token.size())));
}

bool SingleInstance::AskRunningToShow(const QString& token) {
  std::string request = kShowRequest;
  if (const QByteArray raw = token.toLatin1(); IsToken(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size()))))
    request += ' ' + raw.toStdString();
  request += '\n';
  sockaddr_un address;
  if (!Address(QDir(folder_).filePath(QStringLiteral("socket")), &address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (sent) {
    pollfd writable{fd, POLLOUT, 0};
    sent = ::poll(&writable, 1, 2000) == 1 &&
           ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ::close(fd);
  return sent;
}

}  // namespace mw::qt
