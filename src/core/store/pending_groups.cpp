#include "core/store/pending_groups.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {
const char kHeader[] = "# DATAHORA;SENSORID;TIPO;RSSI;VALOR;CNT;VALOR_MIN;VALOR_MAX";

QString Exact(double v) {
    return QString::number(v, 'g', 17);
}
}  // namespace

qint64 QuarterHourGroups::readings() const {
    qint64 n = 0;
    for (const CondensedGroup& g : groups)
        n += g.cnt;
    return n;
}

bool WritePendingGroupsFile(const QString& path, const PendingGroups& pending, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QByteArray text = QByteArray(kHeader) + '\n';
    for (const QuarterHourGroups& quarter : pending) {
        for (const CondensedGroup& g : quarter.groups) {
            text += QStringList{Exact(quarter.dataHora), QString::number(g.sensorId),
                                QString::number(g.tipo), QString::number(g.rssi),
                                Exact(g.valor),          QString::number(g.cnt),
                                Exact(g.valorMin),       Exact(g.valorMax)}
                        .join(';')
                        .toUtf8() +
                    '\n';
        }
    }
    file.write(text);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<PendingGroups> ReadPendingGroupsFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return std::nullopt;
    }
    PendingGroups pending;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split(';');
        bool ok = f.size() == 8;
        auto number = [&](int i) { return ok ? f[i].toDouble(&ok) : 0.0; };
        auto whole = [&](int i) { return ok ? f[i].toLongLong(&ok) : 0LL; };
        const double dataHora = number(0);
        CondensedGroup g;
        g.sensorId = qint32(whole(1));
        g.tipo = qint32(whole(2));
        g.rssi = whole(3);
        g.valor = number(4);
        g.cnt = qint32(whole(5));
        g.valorMin = number(6);
        g.valorMax = number(7);
        if (!ok) {
            *error = QStringLiteral("line %1 is not a condensed group").arg(lineNumber);
            return std::nullopt;
        }
        if (pending.empty() || pending.back().dataHora != dataHora)
            pending.push_back(QuarterHourGroups{dataHora, {}});
        pending.back().groups.push_back(g);
    }
    return pending;
}
