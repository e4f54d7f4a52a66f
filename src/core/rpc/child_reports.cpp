#include "core/rpc/child_reports.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_command.h"
#include "core/rpc/rpc_fault.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

[[noreturn]] void Fail(const char* text) {
    throw RpcFault(kFaultMethod, TranslateText(text).toStdString());
}

int PositiveSetting(const SettingKey& key) {
    const int value = ReadSetting(key).toInt();
    return value > 0 ? value : IntegerDefault(key);
}

// The last line the child wrote to standard error, without the program's prefix: its one-line reason.
QString ChildReason(QProcess& child) {
    const QStringList lines =
        QString::fromLocal8Bit(child.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QString reason = lines.isEmpty() ? QString() : lines.last().trimmed();
    if (reason.startsWith("vandrelix: "))
        reason = reason.mid(11);
    return reason;
}

QStringList Arguments(const ChildReportRequest& request, const QString& outFile) {
    // name=value forms: a value is never read as an option.
    QStringList arguments{"--report=" + QString::number(request.reportId), "--out=" + outFile,
                          "--from=" + request.from.toString(Qt::ISODate),
                          "--to=" + request.to.toString(Qt::ISODate), "--mime=" + request.mimeType};
    if (!request.sensors.isEmpty())
        arguments << "--sensors=" + request.sensors;
    if (!request.measures.isEmpty())
        arguments << "--measures=" + request.measures;
    return arguments;
}

}  // namespace

// Holds one of the running places until the run ends, however it ends.
struct ChildReports::Turn {
    explicit Turn(ChildReports& owner) : owner(owner) {}
    ~Turn() {
        {
            std::lock_guard<std::mutex> lock(owner.lock_);
            --owner.running_;
        }
        owner.turnFreed_.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ChildReports& owner;
};

ChildReports::ChildReports(QString program) : program_(std::move(program)) {}

void ChildReports::setProgram(const QString& program) {
    std::lock_guard<std::mutex> lock(lock_);
    program_ = program;
}

void ChildReports::readSettings() {
    setLimits(ChildReportLimits{PositiveSetting(kRpcReportMb), PositiveSetting(kRpcReportSeconds),
                                PositiveSetting(kRpcMaxReports)});
}

void ChildReports::setLimits(const ChildReportLimits& limits) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        limits_ = limits;
    }
    // A larger number of places lets waiting calls in.
    turnFreed_.notify_all();
}

void ChildReports::setTurnWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(lock_);
    turnWait_ = wait;
}

int ChildReports::running() const {
    std::lock_guard<std::mutex> lock(lock_);
    return running_;
}

void ChildReports::killAll() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++generation_;
    }
    turnFreed_.notify_all();
}

std::vector<unsigned char> ChildReports::run(const ChildReportRequest& request) {
    std::unique_lock<std::mutex> lock(lock_);
    const quint64 generation = generation_;
    const QString program = program_;
    const ChildReportLimits limits = limits_;
    const bool turn = turnFreed_.wait_for(lock, turnWait_, [&] {
        return generation_ != generation || running_ < std::max(1, limits_.maxRunning);
    });
    if (generation_ != generation)
        Fail(TranslatableText("The report server stopped before the report was done."));
    if (!turn)
        Fail(TranslatableText("The report server is busy; try again in a moment."));
    ++running_;
    lock.unlock();
    const Turn held(*this);
    return runChild(request, program, limits, generation);
}

std::vector<unsigned char> ChildReports::runChild(const ChildReportRequest& request, const QString& program,
                                                  const ChildReportLimits& limits, quint64 generation) {
    if (program.isEmpty())
        Fail(TranslatableText("The report could not be made."));
    // Private to this user; removed with whatever the child left in it.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw RpcFault(kFaultMethod, folder.errorString().toStdString());
    const QString outFile = folder.filePath("report");

    QProcess child;
    child.setProgram(program);
    child.setArguments(Arguments(request, outFile));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Never on the user's display; and one malloc arena per thread would spend the cap on reservations.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("MALLOC_ARENA_MAX", "2");
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(QProcess::nullDevice());
    const rlim_t cap = rlim_t(limits.memoryMb) << 20;
    // Runs in the child between fork and exec: system calls only.
    child.setChildProcessModifier([cap] {
        const rlimit bound{cap, cap};
#ifndef VANDRELIX_SANITIZED
        setrlimit(RLIMIT_AS, &bound);
#endif
        setrlimit(RLIMIT_FSIZE, &bound);
        // A station that dies takes its reports with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The station's sockets are not the report's: a connection the server closes must close for its
        // client, not live on in a running child. Standard input, output and error are already in place.
        if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            for (rlim_t fd = 3; fd < std::min<rlim_t>(files.rlim_cur, 1 << 16); ++fd)
                fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        }
    });
    child.start();
    if (!child.waitForStarted(10000))
        throw RpcFault(kFaultMethod, child.errorString().toStdString());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
    bool timedOut = false;
    bool stopped = false;
    while (!child.waitForFinished(int(kPoll.count())) && child.state() != QProcess::NotRunning) {
        stopped = generation_ != generation;
        timedOut = std::chrono::steady_clock::now() >= deadline;
        if (stopped || timedOut) {
            child.kill();
            child.waitForFinished(-1);
            break;
        }
    }
    if (stopped)
        Fail(TranslatableText("The report server stopped before the report was done."));
    if (timedOut)
        Fail(TranslatableText("The report took longer than the report server allows."));
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (code == kReportCommandFailed || code == kReportCommandRefused) {
        const QString reason = ChildReason(child);
        if (reason.isEmpty())
            Fail(TranslatableText("The report could not be made."));
        throw RpcFault(kFaultMethod, reason.toStdString());
    }
    // Anything else but success is the child failing under its cap: an allocation refused (code 3), a
    // crash where a library could not allocate, the loader unable to map the program, a file over the
    // size bound.
    if (code != kReportCommandWritten)
        Fail(TranslatableText("The report needs more memory than the report server allows."));
    QFile file(outFile);
    if (!file.open(QIODevice::ReadOnly))
        Fail(TranslatableText("The report could not be made."));
    std::vector<unsigned char> bytes(size_t(file.size()));
    if (file.read(reinterpret_cast<char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        Fail(TranslatableText("The report could not be made."));
    return bytes;
}
