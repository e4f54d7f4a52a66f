// The library as the station uses it: loaded from the program folder by the 14 names, talking over a
// pseudo-terminal to the real emulator, or to a scripted peer where a misbehaving device is needed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "TransceiverDLL.h"
#include "protocol/checksum.h"
#include "protocol/firmware_file.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

using namespace transceiver;

namespace {

// Offset of the emulator's time zone, so "local time counted as UTC" is checked with a real offset.
const char kEmulatorZone[] = "VDX-05:30";
// "-05:30" in a POSIX zone string means 5 h 30 min east of UTC, so the emulator's local time is
// UTC plus 19800 seconds.
constexpr qint64 kEmulatorZoneSeconds = 5 * 3600 + 30 * 60;
// The longest a call that waits for an answer may take; the checks allow one more second for
// scheduling.
constexpr int kAnswerBoundMs = 1500;

QString ProgramDir() {
    return QCoreApplication::applicationDirPath();
}

// Runs the event loop, so that callbacks the library queues to this thread are delivered while the
// test waits.
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Checks the condition before each 10 ms pump and gives false once the timeout has passed with the
// condition still unmet.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        Pump(10);
    }
    return true;
}

struct Api {
    Transceiver_CreatePort_t CreatePort;
    Transceiver_DestroyPort_t DestroyPort;
    Transceiver_SetPort_t SetPort;
    Transceiver_OpenPort_t OpenPort;
    Transceiver_ClosePort_t ClosePort;
    Transceiver_IsConnected_t IsConnected;
    Transceiver_ClearSensors_t ClearSensors;
    Transceiver_AddSensor_t AddSensor;
    Transceiver_CommitSensors_t CommitSensors;
    Transceiver_SendFirmware_t SendFirmware;
    Transceiver_SetOnPacketEventProc_t SetOnPacketEventProc;
    Transceiver_SetOnPortAfterOpenEventProc_t SetOnPortAfterOpenEventProc;
    Transceiver_SetOnPortAfterCloseEventProc_t SetOnPortAfterCloseEventProc;
    Transceiver_SetOnPortErrorEventProc_t SetOnPortErrorEventProc;
    Transceiver_SetOnStampedPacketEventProc_t SetOnStampedPacketEventProc;
    Transceiver_SetArrivalClock_t SetArrivalClock;
};

// Bound by name from the program folder, as the station does; null when any name is missing.
const Api* LoadApi() {
    // Static: the library is loaded once and stays loaded for the whole run, so every test shares
    // its callbacks and settings.
    static QLibrary library(ProgramDir() + "/libTransceiverDLL.so");
    static Api api{};
    static bool loaded = false;
    if (loaded)
        return &api;
    if (!library.load()) {
        ADD_FAILURE() << library.errorString().toStdString();
        return nullptr;
    }
    bool all = true;
    auto bind = [&](auto& fn, const char* name) {
        // resolve gives an untyped pointer; it is cast to the exact function-pointer type of the
        // field being filled.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
        if (!fn)
            ADD_FAILURE() << "missing " << name;
        // Binding continues after a miss, so every missing name is reported in one run.
        all = all && fn;
    };
    bind(api.CreatePort, "Transceiver_CreatePort");
    bind(api.DestroyPort, "Transceiver_DestroyPort");
    bind(api.SetPort, "Transceiver_SetPort");
    bind(api.OpenPort, "Transceiver_OpenPort");
    bind(api.ClosePort, "Transceiver_ClosePort");
    bind(api.IsConnected, "Transceiver_IsConnected");
    bind(api.ClearSensors, "Transceiver_ClearSensors");
    bind(api.AddSensor, "Transceiver_AddSensor");
    bind(api.CommitSensors, "Transceiver_CommitSensors");
    bind(api.SendFirmware, "Transceiver_SendFirmware");
    bind(api.SetOnPacketEventProc, "Transceiver_SetOnPacketEventProc");
    bind(api.SetOnPortAfterOpenEventProc, "Transceiver_SetOnPortAfterOpenEventProc");
    bind(api.SetOnPortAfterCloseEventProc, "Transceiver_SetOnPortAfterCloseEventProc");
    bind(api.SetOnPortErrorEventProc, "Transceiver_SetOnPortErrorEventProc");
    bind(api.SetOnStampedPacketEventProc, "Transceiver_SetOnStampedPacketEventProc");
    bind(api.SetArrivalClock, "Transceiver_SetArrivalClock");
    loaded = all;
    return all ? &api : nullptr;
}

struct Event {
    enum Kind { kPacket, kOpen, kClose, kError };
    Kind kind;
    TransceiverPacket packet;
    int32_t code;
    bool onMainThread;
};

// The callbacks are plain function pointers with no context, so they record into globals; SetUp
// clears this one before each test.
std::vector<Event> g_events;

bool OnMainThread() {
    // Lets each test check that the library delivered the event on the application's thread and
    // not on its reader thread.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
void OnPacket(const TransceiverPacket* p) {
    g_events.push_back({Event::kPacket, *p, 0, OnMainThread()});
}
void OnOpen() {
    g_events.push_back({Event::kOpen, {}, 0, OnMainThread()});
}
void OnClose() {
    g_events.push_back({Event::kClose, {}, 0, OnMainThread()});
}
void OnError(int32_t code) {
    g_events.push_back({Event::kError, {}, code, OnMainThread()});
}

// A callback slower than the line, like a station tracing every packet to a file: a flood outruns it.
std::vector<int32_t> g_slowlyTaken;
void OnPacketSlowly(const TransceiverPacket* p) {
    g_slowlyTaken.push_back(p->Value);
    // A busy wait of 30 µs per packet; 20000 packets then take at least 0.6 seconds of callbacks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
    while (std::chrono::steady_clock::now() < until) {
    }
}

int Count(Event::Kind kind) {
    return static_cast<int>(
        std::count_if(g_events.begin(), g_events.end(), [&](const Event& e) { return e.kind == kind; }));
}

std::vector<TransceiverPacket> Packets() {
    std::vector<TransceiverPacket> packets;
    for (const Event& e : g_events) {
        if (e.kind == Event::kPacket)
            packets.push_back(e.packet);
    }
    return packets;
}

int PacketsOf(int32_t sensor, int32_t tipo) {
    int n = 0;
    for (const TransceiverPacket& p : Packets())
        n += p.SensorID == sensor && p.Tipo == tipo;
    return n;
}

bool IsLink(const QString& path) {
    struct stat st {};
    // lstat does not follow the link, so a link whose target is gone still counts.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The emulator as a child process, its device linked at `link`. Started with posix_spawn rather than
// QProcess, whose vfork-style clone runs the child inside our address space and defeats ThreadSanitizer.
class Emulator {
  public:
    // When a zone is given, every inherited TZ entry is dropped and one TZ entry with that zone is
    // added; otherwise the environment passes through unchanged.
    Emulator(const QString& link, const QStringList& args, const QString& zone = QString()) : link_(link) {
        std::vector<std::string> argv{(ProgramDir() + "/transceiver-emulator").toStdString(), "--link",
                                      link.toStdString()};
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (zone.isEmpty() || std::strncmp(*e, "TZ=", 3) != 0)
                env.emplace_back(*e);
        }
        if (!zone.isEmpty())
            env.push_back("TZ=" + zone.toStdString());
        // The argp and envp pointers point into argv and env, which outlive the spawn call.
        std::vector<char*> argp, envp;
        for (auto& a : argv)
            argp.push_back(a.data());
        for (auto& e : env)
            envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        // The emulator is run by its full path from the program folder, with no PATH search; pid_
        // stays -1 when the spawn fails, so every later call does nothing.
        if (::posix_spawn(&pid_, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~Emulator() { kill(); }

    // The link exists and points at a live pseudo-terminal.
    bool waitReady() {
        // False at once when the spawn failed; otherwise polled for up to 5 seconds. `exists`
        // follows the link, so a link to a vanished terminal does not count.
        return pid_ > 0 && WaitFor(
                               [&] {
                                   const QFileInfo info(link_);
                                   return info.isSymLink() && info.symLinkTarget().startsWith("/dev/pts/") &&
                                          info.exists();
                               },
                               5000);
    }
    // SIGTERM; the exit code, or -1 when it did not exit normally in time.
    int terminate() {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        // The emulator gets up to 10 seconds to exit on its own.
        return reap(10000);
    }
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        reap(5000);
    }

  private:
    // Polls waitpid without blocking every 10 ms. On success pid_ is reset, so the destructor's
    // kill does nothing; after a timeout pid_ is kept, so the destructor still sends SIGKILL.
    int reap(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (timer.elapsed() > timeoutMs)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        // Death by a signal gives -1, like a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QString link_;
    pid_t pid_ = -1;
};

// A device the test scripts itself, on a pseudo-terminal it owns: silent, or one that takes a firmware
// image and then refuses it at the end. Records every frame it receives.
class ScriptedPeer {
  public:
    enum class Mode { kSilent, kRefuseFirmwareEnd };

    // Without a pseudo-terminal, the constructor returns early: no thread runs and ready() stays
    // false.
    ScriptedPeer(const QString& link, Mode mode) : link_(link), mode_(mode) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        QDir().mkpath(QFileInfo(link).path());
        QFile::remove(link);
        // ready_ depends only on the link; the reader thread starts either way.
        ready_ = QFile::link(QString::fromLocal8Bit(::ptsname(master_)), link);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        // The flag is set and the thread joined before the descriptor is closed, so the reader
        // never polls a closed descriptor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        QFile::remove(link_);
    }

    bool ready() const { return ready_; }
    // Writes all of `bytes` to the host as fast as the line takes them; false when it stays full for 5 s.
    bool send(const std::vector<uint8_t>& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            // EAGAIN and EINTR mean the line is full for now, so the loop waits for room instead
            // of failing.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            // A full line with the host's side closed never drains.
            pollfd pfd{master_, POLLOUT, 0};
            // A poll that times out after 5 seconds also gives false.
            if (::poll(&pfd, 1, 5000) <= 0 || (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                return false;
        }
        return true;
    }
    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::vector<uint8_t> image() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return image_;
    }

  private:
    void run() {
        FrameParser parser(IsHostFrame, [this](const Frame& f) { onFrame(f); });
        uint8_t buffer[1024];
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            // The short poll timeout means stop_ is seen within about 20 ms.
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            // Without POLLIN, for example a hang-up while no host has the terminal open, no read
            // is tried and the loop sleeps.
            const ssize_t n = (pfd.revents & POLLIN) ? ::read(master_, buffer, sizeof buffer) : -1;
            if (n > 0) {
                parser.feed(buffer, static_cast<size_t>(n));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no one on the other side yet
            }
        }
    }

    void onFrame(const Frame& f) {
        // Every received frame is recorded, in both modes, under the lock that frames() and
        // image() also take.
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(f);
        if (mode_ == Mode::kSilent)
            return;
        if (f.type == kFirmwareBegin) {
            image_.clear();
            reply(kFirmwareAnswer, f.seq, {kStatusOk, 0});
        } else if (f.type == kFirmwareChunk) {
            // The first four payload bytes are the chunk's offset; only the bytes after them join
            // the image.
            image_.insert(image_.end(), f.data() + 4, f.data() + f.size());
            // Each firmware answer carries the status and, as detail, the image bytes received so
            // far.
            reply(kFirmwareAnswer, f.seq, {kStatusOk, static_cast<uint32_t>(image_.size())});
        } else if (f.type == kFirmwareEnd) {
            // The end is refused with a checksum error whatever the image holds.
            reply(kFirmwareAnswer, f.seq, {kStatusBadChecksum, static_cast<uint32_t>(image_.size())});
        }
    }

    void reply(uint8_t type, uint8_t seq, const Answer& answer) {
        const auto bytes = EncodeFrame(type, seq, EncodeAnswerPayload(type, answer));
        // Runs on the peer thread while onFrame holds the lock; a short or failed write is not
        // retried.
        [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    }

    QString link_;
    Mode mode_;
    int master_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    std::vector<uint8_t> image_;
};

std::vector<uint8_t> Image(size_t size, uint8_t seed) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 7));
    return image;
}

class TransceiverLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        savedHome_ = qgetenv("VANDRELIX_HOME");
        // The program folder becomes this temporary folder, and every port link the tests create
        // is under it.
        qputenv("VANDRELIX_HOME", QFile::encodeName(home_.path()));
        api_ = LoadApi();
        ASSERT_NE(api_, nullptr);
        g_events.clear();
        // Callbacks are set before any port object exists, so even the first open event is
        // recorded.
        api_->SetOnPacketEventProc(&OnPacket);
        api_->SetOnPortAfterOpenEventProc(&OnOpen);
        api_->SetOnPortAfterCloseEventProc(&OnClose);
        api_->SetOnPortErrorEventProc(&OnError);
    }

    void TearDown() override {
        if (api_) {
            // The library stays loaded across tests, so the stamped procedure and clock one test
            // set would otherwise reach the next.
            api_->SetOnStampedPacketEventProc(nullptr);
            api_->SetArrivalClock(nullptr);
            api_->ClosePort();
            api_->DestroyPort();
            Pump(20);  // lets the retired port object deliver and go
        }
        if (savedHome_.isNull()) {
            qunsetenv("VANDRELIX_HOME");
        } else {
            qputenv("VANDRELIX_HOME", savedHome_);
        }
    }

    // E.g. 2 gives "<home>/ports/COM2".
    QString port(int n) const { return home_.path() + QString("/ports/COM%1").arg(n); }
    QString writeFile(const QString& name, const std::vector<uint8_t>& bytes) const {
        const QString path = home_.path() + "/" + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
    // Creates the port object and opens COM<n>; true once the after-open event came.
    bool openPort(int n) {
        api_->CreatePort();
        // Any failing call ends it with false, before waiting.
        if (api_->SetPort(n, 115200) != 0 || api_->OpenPort() != 0)
            return false;
        // The open event arrives through the event loop, so WaitFor pumps until it is recorded.
        return WaitFor([] { return Count(Event::kOpen) >= 1; }, 2000);
    }

    QTemporaryDir home_;
    QByteArray savedHome_;
    const Api* api_ = nullptr;
};

TEST_F(TransceiverLibraryTest, CommitIsAcknowledgedOnTheMainThreadAndOnlyCommittedSensorsReport) {
    Emulator emulator(
        port(1),
        {"--interval", "50", "--seed", "5", "--sensor",
         "101:temperature=21.5,humidity=45,light=100,battery=3.0", "--sensor", "102", "--sensor", "103"},
        kEmulatorZone);
    ASSERT_TRUE(emulator.waitReady());
    ASSERT_TRUE(openPort(1));
    // 0 means open; -1 means a port object that is not open, and -2 means no port object, as the
    // next test shows.
    EXPECT_EQ(api_->IsConnected(), 0);
    EXPECT_TRUE(g_events.front().onMainThread);

    // The argument 1 makes the call wait for the device's answer; the 300 ms that follow show
    // nothing reports before a commit.
    ASSERT_EQ(api_->ClearSensors(1), 0);
    Pump(300);
    EXPECT_EQ(Count(Event::kPacket), 0) << "the device reported before the first commit";

    api_->AddSensor(101, 0);
    api_->AddSensor(102, 0);
    ASSERT_EQ(api_->CommitSensors(0), 0);
    // Waits for three rounds of battery readings, measure 3, from both committed sensors.
    ASSERT_TRUE(WaitFor([] { return PacketsOf(101, 3) >= 3 && PacketsOf(102, 3) >= 3; }, 5000));

    const std::vector<TransceiverPacket> packets = Packets();
    // The first packet is the commit's acknowledgement: the transceiver's own id, the ack type,
    // and zeros in every other field.
    const TransceiverPacket& ack = packets.front();
    EXPECT_EQ(ack.SensorID, TRANSCEIVER_SELF_ID);
    EXPECT_EQ(ack.Tipo, TRANSCEIVER_TIPO_ACK);
    EXPECT_EQ(ack.RSSI, 0);
    EXPECT_EQ(ack.Time, 0);
    EXPECT_EQ(ack.Value, 0);
    EXPECT_EQ(PacketsOf(TRANSCEIVER_SELF_ID, TRANSCEIVER_TIPO_ACK), 1);

    // The emulator stamps readings with its local clock counted as UTC, so they lie 19800 seconds
    // ahead of the real epoch time; 60 seconds are allowed.
    const qint64 localNow = QDateTime::currentSecsSinceEpoch() + kEmulatorZoneSeconds;
    std::map<int32_t, std::vector<int32_t>> measuresBySensor;
    for (const Event& e : g_events)
        EXPECT_TRUE(e.onMainThread);
    // Starts at 1 to skip the acknowledgement.
    for (size_t i = 1; i < packets.size(); ++i) {
        const TransceiverPacket& p = packets[i];
        SCOPED_TRACE(testing::Message()
                     << "sensor " << p.SensorID << " measure " << p.Tipo << " value " << p.Value);
        EXPECT_TRUE(p.SensorID == 101 || p.SensorID == 102);
        EXPECT_GE(p.Tipo, 0);
        EXPECT_LE(p.Tipo, 9);
        EXPECT_NEAR(static_cast<double>(p.Time), static_cast<double>(localNow), 60.0);
        EXPECT_LT(p.RSSI, 0);
        // Sensor 101's settings come back through every field's encoding: value x 100, light as 2550
        // log10(lux).
        if (p.SensorID == 101) {
            switch (p.Tipo) {
                case TRANSCEIVER_MEASURE_TEMPERATURE:
                    EXPECT_NEAR(p.Value, 2150, 200);
                    break;
                case TRANSCEIVER_MEASURE_LIGHT:
                    EXPECT_NEAR(p.Value, 5100, 500);
                    break;
                case TRANSCEIVER_MEASURE_HUMIDITY:
                    EXPECT_NEAR(p.Value, 4500, 500);
                    break;
                case TRANSCEIVER_MEASURE_BATTERY:
                    EXPECT_NEAR(p.Value, 300, 5);
                    break;
                default:
                    break;
            }
        }
        // Only the four measures up to battery are collected for the order check; state and
        // statistics codes are left out.
        if (p.Tipo <= TRANSCEIVER_MEASURE_BATTERY)
            measuresBySensor[p.SensorID].push_back(p.Tipo);
    }
    // Each round goes out temperature, light, humidity, battery: delivery kept the arrival order.
    for (const auto& [sensor, measures] : measuresBySensor) {
        for (size_t i = 0; i < measures.size(); ++i)
            ASSERT_EQ(measures[i], int32_t(i % 4)) << "sensor " << sensor;
    }
}

TEST_F(TransceiverLibraryTest, ConnectionStatesAndCallsInAnyOrderAreSafe) {
    // Before CreatePort, every call fails and the close calls are harmless.
    EXPECT_EQ(api_->IsConnected(), -2);
    EXPECT_EQ(api_->OpenPort(), TRANSCEIVER_E_NO_PORT_OBJECT);
    EXPECT_NE(api_->SetPort(1, 115200), 0);
    EXPECT_NE(api_->ClearSensors(1), 0);
    EXPECT_NE(api_->AddSensor(5, 0), 0);
    EXPECT_NE(api_->CommitSensors(0), 0);
    EXPECT_NE(api_->SendFirmware(nullptr), 0);
    api_->ClosePort();
    api_->DestroyPort();

    api_->CreatePort();
    EXPECT_EQ(api_->IsConnected(), -1);
    EXPECT_EQ(api_->OpenPort(), TRANSCEIVER_E_PORT_NOT_SET);
    EXPECT_EQ(api_->ClearSensors(1), TRANSCEIVER_E_NOT_OPEN);
    EXPECT_EQ(api_->CommitSensors(0), TRANSCEIVER_E_NOT_OPEN);
    EXPECT_EQ(api_->SetPort(0, 115200), TRANSCEIVER_E_BAD_ARGUMENT);
    EXPECT_EQ(api_->SetPort(1, 12345), TRANSCEIVER_E_BAD_ARGUMENT);
    ASSERT_EQ(api_->SetPort(9, 9600), 0);
    EXPECT_EQ(api_->OpenPort(), TRANSCEIVER_E_NO_DEVICE);  // no link, and no ninth USB serial device here
    // A link left behind by an emulator that has gone names no device, whatever /dev holds.
    ASSERT_TRUE(QDir(home_.path()).mkpath("ports"));
    // The link's target does not exist.
    ASSERT_TRUE(QFile::link(home_.path() + "/gone", port(1)));
    ASSERT_EQ(api_->SetPort(1, 115200), 0);
    EXPECT_EQ(api_->OpenPort(), TRANSCEIVER_E_NO_DEVICE);

    Emulator emulator(port(1), {"--sensor", "1"});
    ASSERT_TRUE(emulator.waitReady());
    ASSERT_EQ(api_->SetPort(1, 115200), 0);
    api_->CreatePort();  // a second create keeps the port object and its settings
    ASSERT_EQ(api_->OpenPort(), 0);
    EXPECT_EQ(api_->IsConnected(), 0);
    ASSERT_EQ(api_->OpenPort(), 0);  // reopening closes first
    EXPECT_EQ(api_->IsConnected(), 0);
    EXPECT_EQ(api_->ClearSensors(1), 0);
    api_->ClosePort();
    EXPECT_EQ(api_->IsConnected(), -1);
    api_->ClosePort();
    ASSERT_EQ(api_->OpenPort(), 0);
    api_->DestroyPort();  // while open: still reports the close
    EXPECT_EQ(api_->IsConnected(), -2);
    api_->DestroyPort();

    // Opens at 1249, 1251 and 1257; closes at 1251 (the reopen), 1254 and 1258. The second
    // ClosePort and the second DestroyPort add nothing.
    ASSERT_TRUE(WaitFor([] { return Count(Event::kClose) == 3; }, 2000));
    // Gives any extra, late event time to arrive before the sequence is compared.
    Pump(50);
    std::vector<Event::Kind> kinds;
    for (const Event& e : g_events)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<Event::Kind>{Event::kOpen, Event::kClose, Event::kOpen, Event::kClose,
                                               Event::kOpen, Event::kClose}));
}

TEST_F(TransceiverLibraryTest, GoodFirmwareIsStreamedAndAcceptedByTheDevice) {
    Emulator emulator(port(1), {});
    ASSERT_TRUE(emulator.waitReady());
    ASSERT_TRUE(openPort(1));
    // One byte, exactly one chunk, and several chunks with a short last one.
    for (size_t size : {size_t(1), kFirmwareChunkSize, size_t(1000)}) {
        SCOPED_TRACE(size);
        // BuildFirmwareFile wraps the raw image into the file format the library reads.
        const QString path = writeFile(QString("fw%1.hlv").arg(size), BuildFirmwareFile(Image(size, 3)));
        EXPECT_EQ(api_->SendFirmware(QFile::encodeName(path).constData()), 0);
    }
}

TEST_F(TransceiverLibraryTest, MalformedFirmwareIsRefusedWithoutSendingAnything) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(openPort(2));

    const std::vector<uint8_t> good = BuildFirmwareFile(Image(500, 9));
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        QString path;
        int32_t expected;
    };
    // A folder named like a firmware file must be refused as unreadable.
    QDir(home_.path()).mkdir("folder.hlv");
    const std::vector<Case> cases = {
        {"missing file", home_.path() + "/missing.hlv", TRANSCEIVER_E_FIRMWARE_UNREADABLE},
        {"a folder", home_.path() + "/folder.hlv", TRANSCEIVER_E_FIRMWARE_UNREADABLE},
        {"short", writeFile("short.hlv", std::vector<uint8_t>(good.begin(), good.begin() + 10)),
         TRANSCEIVER_E_FIRMWARE_TOO_SHORT},
        {"wrong magic", writeFile("magic.hlv", changed(1, 'x')), TRANSCEIVER_E_FIRMWARE_BAD_MAGIC},
        {"unknown version", writeFile("version.hlv", changed(4, 9)), TRANSCEIVER_E_FIRMWARE_BAD_VERSION},
        {"length mismatch", writeFile("length.hlv", std::vector<uint8_t>(good.begin(), good.end() - 1)),
         TRANSCEIVER_E_FIRMWARE_BAD_LENGTH},
        {"bad checksum", writeFile("checksum.hlv", changed(200, good[200] ^ 0xFF)),
         TRANSCEIVER_E_FIRMWARE_BAD_CHECKSUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api_->SendFirmware(QFile::encodeName(c.path).constData()), c.expected);
    }
    EXPECT_EQ(api_->SendFirmware(nullptr), TRANSCEIVER_E_FIRMWARE_UNREADABLE);
    Pump(100);
    // The peer saw no frame at all, so each check ran before anything was sent.
    EXPECT_TRUE(peer.frames().empty());
}

TEST_F(TransceiverLibraryTest, DeviceRefusingTheFinishedImageFailsTheTransfer) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kRefuseFirmwareEnd);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(openPort(2));
    const std::vector<uint8_t> image = Image(300, 1);
    const QString path = writeFile("fw.hlv", BuildFirmwareFile(image));
    // The end answer's checksum status comes back to the caller as a refusal.
    EXPECT_EQ(api_->SendFirmware(QFile::encodeName(path).constData()), TRANSCEIVER_E_REFUSED);

    // The device still received the image whole, in order, announced with its length and checksum.
    EXPECT_EQ(peer.image(), image);
    const auto frames = peer.frames();
    // 300 bytes give begin, three chunks and end.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, kFirmwareBegin);
    EXPECT_EQ(GetU32(frames[0].data()), 300u);
    EXPECT_EQ(GetU32(frames[0].data() + 4), Crc32(image.data(), image.size()));
    for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(frames[i].type, kFirmwareChunk);
        // Chunks arrive in order at offsets of 0, one and two chunk sizes.
        EXPECT_EQ(GetU32(frames[i].data()), (i - 1) * kFirmwareChunkSize);
    }
    EXPECT_EQ(frames[4].type, kFirmwareEnd);
}

TEST_F(TransceiverLibraryTest, SilentDeviceMakesWaitingCallsFailWithinTheirBound) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(openPort(2));
    // The answer flag is 0, so the call returns without waiting.
    EXPECT_EQ(api_->ClearSensors(0), 0) << "without the flag nothing is awaited";
    api_->AddSensor(77, 0);

    const QString firmware = writeFile("fw.hlv", BuildFirmwareFile(Image(200, 4)));
    struct Call {
        const char* name;
        std::function<int32_t()> call;
    };
    const std::vector<Call> calls = {
        {"clear with answer", [&] { return api_->ClearSensors(1); }},
        {"commit", [&] { return api_->CommitSensors(0); }},
        {"firmware", [&] { return api_->SendFirmware(QFile::encodeName(firmware).constData()); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        // Each call waits for an answer that never comes and must give up within the bound plus
        // one second.
        EXPECT_EQ(c.call(), TRANSCEIVER_E_TIMEOUT);
        EXPECT_LT(timer.elapsed(), kAnswerBoundMs + 1000);
    }
    // Timeouts leave the port open.
    EXPECT_EQ(api_->IsConnected(), 0);

    // The firmware transfer stops at its unanswered begin, so there are five frames in all.
    ASSERT_TRUE(WaitFor([&] { return peer.frames().size() >= 5; }, 2000));
    const auto frames = peer.frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].type, kClear);
    EXPECT_EQ(frames[0].payload[0], 0);
    EXPECT_EQ(frames[1].type, kAddSensor);
    EXPECT_EQ(GetU32(frames[1].data()), 77u);
    EXPECT_EQ(frames[2].type, kClear);
    EXPECT_EQ(frames[2].payload[0], 1);
    EXPECT_EQ(frames[3].type, kCommit);
    EXPECT_EQ(frames[4].type, kFirmwareBegin);
}

TEST_F(TransceiverLibraryTest, FloodLeavesTheHostThreadsTimersRunningAndLosesNothing) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    g_slowlyTaken.clear();
    // The slow procedure replaces OnPacket, so g_events sees no packets in this test.
    api_->SetOnPacketEventProc(&OnPacketSlowly);
    ASSERT_TRUE(openPort(2));

    // Each reading carries its place in the flood, so a loss or a swap shows.
    constexpr int kReadings = 20000;
    std::vector<uint8_t> flood;
    for (int i = 0; i < kReadings; ++i) {
        // The value field carries i, which OnPacketSlowly records from Value.
        const std::vector<uint8_t> payload = EncodeReadingPayload(Reading{7, -60, 1700000000, 0, i});
        AppendFrame(flood, kReading, 0, payload.data(), payload.size());
    }
    int ticksWhileFlooded = 0;
    QTimer timer;
    // Counts only the ticks that fire after delivery has started and before it has finished.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const size_t taken = g_slowlyTaken.size();
        ticksWhileFlooded += taken > 0 && taken < size_t(kReadings);
    });
    timer.start(10);
    std::atomic<bool> written{false};
    // The write runs on its own thread because send blocks while the line is full.
    std::thread writer([&] { written = peer.send(flood); });
    const bool allTaken = WaitFor([] { return g_slowlyTaken.size() >= size_t(kReadings); }, 30000);
    writer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(allTaken) << g_slowlyTaken.size() << " of " << kReadings << " readings delivered";

    std::vector<int32_t> expected(kReadings);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(g_slowlyTaken, expected) << "readings lost, doubled or out of order";
    // Delivering the flood takes at least 0.6 s of callbacks; a 10 ms timer that ran between them ticks
    // dozens of times.
    EXPECT_GE(ticksWhileFlooded, 5) << "the timer was starved while packets were delivered";
}

// The host's clock, read on the reader thread: far from the real one, so its stamps are told apart.
constexpr int64_t kHostClockOffsetMs = 10LL * 365 * 24 * 3600 * 1000;
int64_t HostClock() {
    return QDateTime::currentMSecsSinceEpoch() + kHostClockOffsetMs;
}
std::vector<std::pair<int32_t, int64_t>> g_stamped;  // value, arrival
void OnStampedPacket(const TransceiverPacket* p, int64_t arrivalMSecs) {
    g_stamped.emplace_back(p->Value, arrivalMSecs);
}

// A host thread blocked for two seconds while readings come 400 ms apart still learns when each came:
// the stamps are taken from its clock on the reader thread, and the stamped procedure replaces the plain.
TEST_F(TransceiverLibraryTest, ReadingsArrivingWhileTheHostIsBlockedKeepTheirArrivalTimes) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    g_stamped.clear();
    // The clock and the stamped procedure are set before the port opens, so every reading is
    // stamped.
    api_->SetArrivalClock(&HostClock);
    api_->SetOnStampedPacketEventProc(&OnStampedPacket);
    ASSERT_TRUE(openPort(2));

    constexpr int kReadings = 5;
    constexpr int kGapMs = 400;
    std::atomic<bool> written{true};
    std::thread writer([&] {
        for (int i = 0; i < kReadings; ++i) {
            const std::vector<uint8_t> payload = EncodeReadingPayload(Reading{7, -60, 1700000000, 0, i});
            std::vector<uint8_t> frame;
            AppendFrame(frame, kReading, 0, payload.data(), payload.size());
            written = written && peer.send(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        }
    });
    // Sleeping blocks this thread's event loop, so nothing is delivered until all five readings
    // have been sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(kReadings * kGapMs));  // the host is busy
    writer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(WaitFor([] { return g_stamped.size() >= size_t(kReadings); }, 2000)) << g_stamped.size();

    EXPECT_EQ(Count(Event::kPacket), 0) << "the plain procedure ran beside the stamped one";
    for (int i = 0; i < kReadings; ++i) {
        EXPECT_EQ(g_stamped[i].first, i);
        // Stamps above the ten-year offset can only come from HostClock.
        EXPECT_GT(g_stamped[i].second, kHostClockOffsetMs) << "not stamped with the host's clock";
        if (i > 0) {
            const int64_t gap = g_stamped[i].second - g_stamped[i - 1].second;
            // Readings were sent 400 ms apart; allowing 150 ms of slack, closer stamps would show
            // they were taken at delivery.
            EXPECT_GE(gap, kGapMs - 150) << "reading " << i << " stamped when delivered, not when read";
        }
    }
}

// Readings numbered 0..count-1, as one stream of frames.
std::vector<uint8_t> NumberedReadings(int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> payload = EncodeReadingPayload(Reading{7, -60, 1700000000, 0, i});
        AppendFrame(bytes, kReading, 0, payload.data(), payload.size());
    }
    return bytes;
}

// True when the values taken are exactly 0..n-1 for some n.
bool IsUnbrokenPrefix(const std::vector<TransceiverPacket>& packets) {
    // E.g. values 0, 1, 2 pass, 0, 2 fail, and an empty list passes.
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].Value != int32_t(i))
            return false;
    }
    return true;
}

// A host thread that takes nothing for a while: the reader stops at the queue's bound, so the device's
// writes stall in the line instead of the host's memory growing; afterwards every reading arrives in order.
TEST_F(TransceiverLibraryTest, HostThatTakesNothingHoldsTheLineBackAndLosesNothing) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(openPort(2));

    // Far more than the queue's bound and the line's buffer hold together.
    constexpr int kReadings = 200000;
    const std::vector<uint8_t> flood = NumberedReadings(kReadings);
    std::atomic<bool> written{false};
    std::thread writer([&] { written = peer.send(flood); });
    // While this thread sleeps, no packet is delivered, so a bounded reader leaves the writer
    // still blocked after 1.5 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(written) << "the reader took the whole flood while the host took nothing";

    const bool allTaken = WaitFor([] { return Count(Event::kPacket) >= kReadings; }, 60000);
    writer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(allTaken) << Count(Event::kPacket) << " of " << kReadings << " readings delivered";
    EXPECT_EQ(Count(Event::kPacket), kReadings);
    EXPECT_TRUE(IsUnbrokenPrefix(Packets())) << "readings lost, doubled or out of order";
}

// Closing while the reader waits for room neither hangs nor drops what it had read: the queued readings and
// the one it held are delivered afterwards, in order, then the close.
TEST_F(TransceiverLibraryTest, CloseWhileTheReaderWaitsForRoomDeliversEverythingItRead) {
    ScriptedPeer peer(port(2), ScriptedPeer::Mode::kSilent);
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(openPort(2));

    constexpr int kReadings = 200000;
    const std::vector<uint8_t> flood = NumberedReadings(kReadings);
    std::atomic<bool> closed{false};
    std::thread writer([&] {
        constexpr size_t kChunk = 4096;
        // Sent in 4096-byte pieces, so the writer notices the close soon after it happens.
        for (size_t at = 0; at < flood.size() && !closed; at += kChunk) {
            const auto end = flood.begin() + std::ptrdiff_t(std::min(flood.size(), at + kChunk));
            if (!peer.send(std::vector<uint8_t>(flood.begin() + std::ptrdiff_t(at), end)))
                break;
        }
    });
    // With nothing delivered for a second, the reader fills the queue and waits for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(api_->ClosePort(), 0);
    closed = true;
    ASSERT_TRUE(WaitFor([] { return Count(Event::kClose) >= 1; }, 5000));
    writer.join();

    const std::vector<TransceiverPacket> packets = Packets();
    // More than 8192 delivered shows the reader kept what it had queued across the close; fewer
    // than all shows the close cut the flood short.
    EXPECT_GT(packets.size(), 8192u) << "the queue's bound should have been reached";
    EXPECT_LT(packets.size(), size_t(kReadings));
    EXPECT_TRUE(IsUnbrokenPrefix(packets)) << "readings lost, doubled or out of order";
    EXPECT_EQ(g_events.back().kind, Event::kClose) << "a reading arrived after the close";
}

TEST_F(TransceiverLibraryTest, VanishingDeviceRaisesErrorThenCloseAndCanBeReopened) {
    // Held by pointer so the killed emulator can be replaced by a new one at the same link.
    auto emulator = std::make_unique<Emulator>(port(1), QStringList{"--sensor", "1", "--interval", "20"});
    ASSERT_TRUE(emulator->waitReady());
    ASSERT_TRUE(openPort(1));
    api_->AddSensor(1, 0);
    ASSERT_EQ(api_->CommitSensors(0), 0);
    // Two temperature readings, measure 0, prove the link carried data before the kill.
    ASSERT_TRUE(WaitFor([] { return PacketsOf(1, 0) >= 2; }, 3000));

    emulator->kill();
    ASSERT_TRUE(WaitFor([] { return Count(Event::kClose) == 1; }, 3000));
    Pump(50);
    ASSERT_GE(g_events.size(), 3u);
    // The error comes just before the close, and both are delivered on the main thread.
    const Event& error = g_events[g_events.size() - 2];
    EXPECT_EQ(error.kind, Event::kError);
    EXPECT_EQ(error.code, TRANSCEIVER_E_DEVICE_LOST);
    EXPECT_TRUE(error.onMainThread);
    EXPECT_EQ(g_events.back().kind, Event::kClose);
    EXPECT_EQ(api_->IsConnected(), -1);
    EXPECT_EQ(api_->ClearSensors(1), TRANSCEIVER_E_NOT_OPEN);

    QFile::remove(port(1));  // a killed emulator leaves its link behind
    emulator = std::make_unique<Emulator>(port(1), QStringList{});
    ASSERT_TRUE(emulator->waitReady());
    // OpenPort works without a new CreatePort: the port object and its settings survived the loss.
    ASSERT_EQ(api_->OpenPort(), 0);
    EXPECT_EQ(api_->ClearSensors(1), 0);
}

TEST_F(TransceiverLibraryTest, EveryReadingTheEmulatorCountedArrivedAndNoneElse) {
    const QString stats = home_.path() + "/stats.json";
    Emulator emulator(port(1), {"--sensor", "201", "--sensor", "202", "--interval", "20", "--stats", stats});
    ASSERT_TRUE(emulator.waitReady());
    ASSERT_TRUE(openPort(1));
    ASSERT_EQ(api_->ClearSensors(1), 0);
    api_->AddSensor(201, 0);
    api_->AddSensor(202, 0);
    ASSERT_EQ(api_->CommitSensors(0), 0);
    Pump(2000);
    // The statistics file is read only after the emulator has exited and the close has arrived, so
    // both sides cover the same readings.
    EXPECT_EQ(emulator.terminate(), 0);
    ASSERT_TRUE(WaitFor([] { return Count(Event::kClose) == 1; }, 5000));

    std::map<QString, std::map<QString, int>> received;
    for (const TransceiverPacket& p : Packets()) {
        // The acknowledgement is not a reading the emulator counts.
        if (p.SensorID != TRANSCEIVER_SELF_ID)
            ++received[QString::number(p.SensorID)][QString::number(p.Tipo)];
    }
    QFile file(stats);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    std::map<QString, std::map<QString, int>> sent;
    const QJsonObject sensors = doc.object();
    // Builds the same shape from the file, e.g. {"201": {"0": 25}}: sensor id, then measure code,
    // then count.
    for (auto s = sensors.begin(); s != sensors.end(); ++s) {
        const QJsonObject codes = s.value().toObject();
        for (auto c = codes.begin(); c != codes.end(); ++c)
            sent[s.key()][c.key()] = c.value().toInt();
    }
    EXPECT_EQ(received, sent);
    // At a 20 ms interval, 2 seconds should give far more than 20 temperature readings.
    EXPECT_GE(sent["201"]["0"], 20) << "too few rounds for the comparison to mean anything";
    EXPECT_GE(sent["202"]["4"], 1);
}

TEST(TransceiverEmulator, LinkIsCreatedReplacedAndRemovedOnExit) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The folders "not/yet" do not exist, so the emulator must create them.
    const QString nested = home.path() + "/not/yet/COM1";
    {
        Emulator emulator(nested, {});
        ASSERT_TRUE(emulator.waitReady());
        EXPECT_EQ(emulator.terminate(), 0);
        EXPECT_FALSE(IsLink(nested));
    }
    const QString stale = home.path() + "/ports/COM3";
    ASSERT_TRUE(QDir(home.path()).mkpath("ports"));
    // A dangling link already stands at the path; the emulator must replace it and then remove it
    // on exit.
    ASSERT_TRUE(QFile::link("/nonexistent/pts", stale));
    {
        Emulator emulator(stale, {});
        ASSERT_TRUE(emulator.waitReady());
        EXPECT_EQ(emulator.terminate(), 0);
        EXPECT_FALSE(IsLink(stale));
    }
}

TEST(TransceiverEmulator, HelpAndBadOptions) {
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Help exits 0 even after another option; bad options, values out of range and a missing value
    // exit 2.
    for (const Case& c : {Case{{"--help"}, 0}, Case{{"--bogus"}, 2}, Case{{"--interval", "0"}, 2},
                          Case{{"--sensor", "1:humidity=300"}, 2}, Case{{"--seed"}, 2},
                          Case{{"--flood", "--help"}, 0}, Case{{"--flood=yes"}, 2}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(ProgramDir() + "/transceiver-emulator", c.args);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        if (c.exitCode == 0) {
            // The help text must mention --link.
            EXPECT_TRUE(process.readAllStandardOutput().contains("--link"));
        }
    }
}

}  // namespace
