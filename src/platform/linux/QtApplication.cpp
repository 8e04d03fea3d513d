#include "platform/linux/QtApplication.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/QtInstanceChannel.h"
#include "platform/linux/QtMainLoop.h"
#include "support/SafeFile.h"
#include "support/StartupTrace.h"

namespace velmo::platform::linux_impl {

namespace {

int signalPipe[2] = {-1, -1};

constexpr int kInstanceWaitMs = 1000;

// Only a byte into a non-blocking socket: when the notice is already full, the signal is already
// on its way, and the handler never blocks. errno belongs to the code the signal interrupted.
void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::send(signalPipe[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

bool isApplicationWindow(const QWidget* w) {
    const auto type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) &&
           !w->objectName().isEmpty();
}

bool isPanel(const QWidget* w) { return w->property("velmoPanel").toBool(); }

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool waitFor(int fd, short events) {
    pollfd entry{fd, events, 0};
    int ready;
    while ((ready = ::poll(&entry, 1, kInstanceWaitMs)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (entry.revents & events);
}

// The file name of the program a process runs ("velmo"), without the mark of a file replaced or
// removed since it started (an update, a new build); empty when it cannot be read.
std::string programNameOf(const std::string& process) {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/" + process + "/exe", error).string();
    if (error) return {};
    constexpr std::string_view kReplaced = " (deleted)";
    if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
    return std::filesystem::path(path).filename().string();
}

// Whether the process listening at the other end runs Velmo: a program of this one's name, whichever
// copy of it, and not another program whose socket was put in the instance's place.
bool listenerIsThisProgram(int socket) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.pid <= 0) return false;
    const std::string theirs = programNameOf(std::to_string(cred.pid));
    return !theirs.empty() && theirs == programNameOf("self");
}

}  // namespace

QtApplication::QtApplication() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The graphical application's signals; qApp would take any application for a widgets one.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::lastWindowClosed, this, [this] {
            auto delegate = delegate_.lock();
            if (delegate && delegate->applicationShouldTerminateAfterLastWindowClosed()) terminate();
        });
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) return;
            if (auto notifications = activationNotifications_.lock())
                notifications->post({std::string(kApplicationDidBecomeActiveNotification), {}});
        });
    }
    // Every window's close request passes here first, while the window is still visible.
    QCoreApplication::instance()->installEventFilter(this);
    // However the main loop ends, the delegate cleans up once, after it has ended.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (terminating_) return;
        terminating_ = true;
        if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
    });
}

QtApplication::~QtApplication() {
    // Later launches find no socket to try rather than one nobody answers.
    if (instanceChannel_) ::unlink(instanceSocketPath_.c_str());
}

void QtApplication::setDelegate(std::weak_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void QtApplication::postActivationTo(std::weak_ptr<NotificationCenter> notifications) {
    activationNotifications_ = std::move(notifications);
}

void QtApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    // Hidden main windows leave the taskbar as tool windows; a visible one keeps its entry, since
    // changing a shown window's type would hide and re-create it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!isApplicationWindow(w) || isPanel(w) || w->isVisible()) continue;
        w->setWindowFlag(Qt::Tool, policy == ActivationPolicy::accessory);
    }
}

std::vector<WindowInfo> QtApplication::windows() const {
    std::vector<WindowInfo> out;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (!isApplicationWindow(w)) continue;
        // A minimised window is not on screen: a reopen brings it back.
        out.push_back(
            {w->objectName().toStdString(), w->isVisible() && !w->isMinimized(), !isPanel(w), isPanel(w)});
    }
    return out;
}

void QtApplication::orderOut(const std::string& identifier) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isApplicationWindow(w) && w->objectName().toStdString() == identifier) w->hide();
}

void QtApplication::activate() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!isApplicationWindow(w) || isPanel(w) || !w->isVisible()) continue;
        if (w->windowFlags().testFlag(Qt::Tool)) {
            w->setWindowFlag(Qt::Tool, false);
            w->show();
        }
        w->raise();
        w->activateWindow();
    }
}

void QtApplication::afterFirstFrame(std::function<void()> task) {
    if (firstFrameShown_) {
        QTimer::singleShot(0, this, std::move(task));
        return;
    }
    if (firstFrameTasks_.empty())
        QTimer::singleShot(kFirstFrameLimit, this, [this] { runFirstFrameTasks(); });
    firstFrameTasks_.push_back(std::move(task));
}

void QtApplication::runFirstFrameTasks() {
    firstFrameShown_ = true;
    support::startupMark("first frame");
    for (auto& task : std::exchange(firstFrameTasks_, {})) task();
    support::startupMark("after the first frame's tasks");
}

bool QtApplication::eventFilter(QObject* watched, QEvent* event) {
    // The expose is handled (and the window drawn) after the filters; the tasks come a turn later.
    if (event->type() == QEvent::Expose && !firstFrameShown_ && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->isExposed()) {
        firstFrameShown_ = true;
        QTimer::singleShot(0, this, [this] { runFirstFrameTasks(); });
    }
    // The session's end (or the platform) asks the application itself to quit; Qt would close each
    // window first and give up at one that refuses.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        terminate();
        return true;
    }
    if (event->type() == QEvent::Close) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && isApplicationWindow(widget) && widget->isVisible())
            if (auto notifications = activationNotifications_.lock())
                notifications->post(
                    {std::string(kWindowWillCloseNotification), widget->objectName().toStdString()});
    }
    return QObject::eventFilter(watched, event);
}

void QtApplication::showAboutPanel(const std::string& name, const std::string& shortVersion) {
    static QPointer<QMessageBox> panel;
    if (!panel) {
        panel = new QMessageBox();
        panel->setObjectName(QStringLiteral("aboutPanel"));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        // Velmo's own icon; the box is wide enough that the title bar shows "About Velmo" whole.
        const QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            panel->setIcon(QMessageBox::Information);
        else
            panel->setIconPixmap(icon.pixmap(QSize(64, 64)));
        if (auto* text = panel->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            text->setMinimumWidth(260);
        panel->setStandardButtons(QMessageBox::Ok);
        panel->setModal(false);
        // Like the floating panels, it never counts as a main window.
        panel->setProperty("velmoPanel", true);
    }
    const QString title = QString::fromStdString(name);
    panel->setWindowTitle(QStringLiteral("About ") + title);
    panel->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    panel->setInformativeText(
        QStringLiteral("Version %1").arg(QString::fromStdString(shortVersion).toHtmlEscaped()));
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void QtApplication::terminate() {
    // The loop ends whatever a window answers: a sheet over running work refuses to close, and a quit
    // it could refuse would leave a program nobody can end. The delegate cleans up once the loop has
    // ended (aboutToQuit), when the quit is certain. Asked before the loop runs, it ends as it starts.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
}

std::filesystem::path QtApplication::defaultInstanceSocket(const Logger& log) {
    if (const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR"); runtimeDir && *runtimeDir == '/')
        return std::filesystem::path(runtimeDir) / "com.quintel.Velmo.instance";
    const std::string folder = "velmo-" + std::to_string(::getuid());
    const char* temporary = std::getenv("TMPDIR");
    std::error_code error;
    if (temporary && *temporary == '/' && std::filesystem::is_directory(temporary, error))
        return std::filesystem::path(temporary) / folder / "instance";
    // The folder below /tmp is claimed only when it is this user's own (see becomePrimaryInstance).
    if (temporary && *temporary)
        log.notice("The temporary folder is missing; the instance socket is in /tmp.");
    return std::filesystem::path("/tmp") / folder / "instance";
}

support::UniqueFd QtApplication::connectToInstance(const std::filesystem::path& socketPath) {
    const auto address = socketAddress(socketPath);
    if (!address) return {};
    // Only a socket of this user in that very place: connect() would follow a link put there to
    // another program's socket, and every launch would hand itself over to it and end. A second name
    // of the socket (a hard link) is such a link too: the instance's own socket has only its one.
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() ||
        st.st_nlink != 1)
        return {};
    support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // A listener whose queue is full answers later, or not at all.
        if (errno != EAGAIN && errno != EINPROGRESS) return {};
        int error = 0;
        socklen_t length = sizeof error;
        if (!waitFor(fd.get(), POLLOUT) ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return {};
    }
    // Only an instance of this user counts; a socket of anyone else is not ours.
    if (!peerIsThisUser(fd.get())) return {};
    return fd;
}

bool QtApplication::becomePrimaryInstance(const std::filesystem::path& socketPath, bool asksToReopen,
                                          std::chrono::milliseconds lockWait) {
    const auto handOver = [&] {
        const support::UniqueFd instance = connectToInstance(socketPath);
        // Only this program takes a launch over; told nothing, another listener sees a connection end.
        if (!instance || !listenerIsThisProgram(instance.get())) return false;
        const std::string request = asksToReopen ? "reopen\n" : "finder\n";
        if (waitFor(instance.get(), POLLOUT)) [[maybe_unused]]
            auto sent = ::send(instance.get(), request.data(), request.size(), MSG_NOSIGNAL);
        return true;
    };
    if (handOver()) return false;
    // Without the folder or the lock, run without the channel; so also in a folder of another user,
    // who could replace the socket there.
    if (support::ensureOwnerOnlyDirectory(socketPath.parent_path())) return true;
    struct stat folder {};
    if (::lstat(socketPath.parent_path().c_str(), &folder) != 0 || folder.st_uid != ::getuid()) return true;
    support::UniqueFd lock(::open((socketPath.string() + ".lock").c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat st {};
    if (!lock || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // The holder is the primary instance, or a launch about to listen as one.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (handOver()) return false;
        if (std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (handOver()) return false;  // an instance that runs without the lock
    instanceLock_ = std::move(lock);
    const auto address = socketAddress(socketPath);
    if (!address) return true;
    ::unlink(socketPath.c_str());  // a socket left behind by a crashed instance
    support::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return true;
    // The folder is the user's own already; the socket is too.
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(listener.get(), SOMAXCONN) != 0) return true;
    instanceSocketPath_ = socketPath;
    instanceChannel_ = new QtInstanceChannel(
        std::move(listener), std::make_shared<QtMainLoop>(),
        [this](const std::string& line) { handleInstanceRequest(line); }, QtInstanceChannel::Limits{}, this);
    return true;
}

void QtApplication::handleInstanceRequest(const std::string& line) {
    if (line != "reopen") return;
    // The window manager may have just iconified a window in an event Qt has not read yet: the
    // windows' states are brought up to date first, or a minimised window would pass for shown.
    QGuiApplication::sync();
    bool hasVisible = false;
    for (const auto& w : windows()) hasVisible = hasVisible || (w.visible && w.canBecomeMain && !w.isPanel);
    if (auto delegate = delegate_.lock()) delegate->applicationShouldHandleReopen(hasVisible);
}

void QtApplication::installTerminationSignals() {
    if (signalNotifier_) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        terminate();
    });
}

}  // namespace velmo::platform::linux_impl
