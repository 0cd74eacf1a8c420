#include "platform/qt/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace mw::qt {
namespace {

constexpr char kShowRequest[] = "show\n";

QString RuntimeDir(const QString& given) {
  if (!given.isEmpty()) return given;
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace

SingleInstance::SingleInstance(QString runtime_dir)
    : server_name_(QDir(RuntimeDir(runtime_dir)).filePath(QStringLiteral("mousewright-%1.socket").arg(::getuid()))),
      lock_(QDir(RuntimeDir(runtime_dir)).filePath(QStringLiteral("mousewright-%1.lock").arg(::getuid()))) {
  lock_.setStaleLockTime(0);  // a lock left by a crashed process is taken over
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::Acquire() {
  if (!lock_.tryLock(0)) return false;
  QLocalServer::removeServer(server_name_);  // a socket file left by a crash
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->readAll().startsWith("show") && on_show_) on_show_();
        socket->disconnectFromServer();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  server_->listen(server_name_);
  return true;
}

bool SingleInstance::AskRunningToShow() {
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest);
  return socket.waitForBytesWritten(2000);
}

}  // namespace mw::qt
