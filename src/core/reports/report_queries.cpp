/*
 * Builds the SQL texts the reports run. The log and values statements share one column list from
 * LogColumns and differ in their FROM and WHERE parts. The graph statement joins the log table
 * once per slot. SplitSensorSlots supplies the ids for those joins. Day bounds and id lists are
 * written into the text, while the translated labels are left as named parameters for the caller
 * to bind.
 */
#include "core/reports/report_queries.h"

namespace {

// The limit columns of a row's measure, as the database renders the number.
QString LimitColumn(const QString& table, const char* bound, const char* name) {
    // Picks the limit that matches the row's measure type: 0 is temperature, 2 is humidity, and
    // any other type is light. The limit is cast to text so the column carries the database's own
    // rendering.
    return QStringLiteral(
               "cast(case %1.tipo when 0 then S.temperature_%2 when 2 then S.humidity_%2 "
               "else S.light_%2 end as varchar(255)) %3")
        .arg(table, QLatin1String(bound), QLatin1String(name));
}

// Column order matters: the statements sort by position, so column 3 is DESCRIPTION, 4 is DATAHORA
// and 5 is TIPO.
QStringList LogColumns(bool values) {
    return {
        " Select " + QString(values ? "distinct " : "") + ":TITULO TITULO, ",
        values ? " S.sensorid SENSORID, S.description DESCRIPTION, "
               : " SL.sensorid SENSORID, S.description DESCRIPTION, ",
        " cast(SL.datahora * 10000 as integer) DATAHORA, SL.tipo TIPO, ",
        " case SL.tipo when 0 then :TEMPERATURE when 2 then :HUMIDITY else :LIGHT end TIPODESC, ",
        " cast(SL.valor_min * 100 as integer) VALORMIN, ",
        " cast(SL.valor * 100 as integer) VALORAVG, ",
        " cast(SL.valor_max * 100 as integer) VALORMAX, ",
        values ? " '' CNT, cast(S.frequency as varchar(20)) FREQUENCY, "
               : " cast(SL.cnt as varchar(20)) CNT, '' FREQUENCY, ",
        " " + LimitColumn("SL", "min", "LIM_MIN") + ", ",
        " " + LimitColumn("SL", "max", "LIM_MAX") + " ",
    };
}

}  // namespace

QString LogQueryText(int firstDay, int endDay, const QString& measures, const QString& sensors) {
    // Takes the rows from firstDay up to but not including endDay, sorted by description, time and
    // then measure.
    QStringList sql = LogColumns(false);
    sql << " From sensor_log_values SL left join sensor S on (SL.sensorid = S.sensorid) "
        << " Where SL.datahora >= " + QString::number(firstDay)
        << "   and SL.datahora < " + QString::number(endDay) << "   and SL.tipo in (" + measures + ")"
        << "   and SL.sensorid in (" + sensors + ")"
        << " Order By 3, 4, 5 ";
    return sql.join('\n');
}

QString ValuesQueryText(int firstDay, int endDay, const QString& measures, const QString& sensors) {
    // The inner query keeps, for each sensor, day and sampling slot, the row with the lowest id.
    // The outer query then fetches that row's columns through a join on that id.
    QStringList sql = LogColumns(true);
    sql << " From sensor S join (Select min(SL.id) id, SL.sensorid as sensorid "
        << "                     From sensor_log_values SL left join sensor_freq SF on (1=1) "
        << "                                           left join sensor S on (S.sensorid = SL.sensorid) "
        << "                     Where SL.sensorid in (" + sensors + ") "
        << "                     and cast(SL.datahora as integer) >= " + QString::number(firstDay)
        << "                     and cast(SL.datahora as integer) < " + QString::number(endDay)
        << "                     and SL.tipo  in (" + measures + ")"
        << "                     and ((SL.datahora * 100 % 100) / 100.00) >= ((SF.freq - 1.0000) / "
           "S.frequency) "
        << "                     and ((SL.datahora * 100 % 100) / 100.00) < ((SF.freq + 0.0000) / "
           "S.frequency) "
        << "                     Group By SL.sensorid, SF.freq, S.frequency, cast(SL.datahora as integer) "
        << "                     ) SR on (S.sensorid = SR.sensorid) "
        << "               left join sensor_log_values SL on (SL.id = SR.id) "
        << " Where SL.datahora >= " + QString::number(firstDay)
        << "   and SL.datahora < " + QString::number(endDay) << "   and SL.tipo in (" + measures + ")"
        << "   and S.sensorid in (" + sensors + ")"
        << " Order By 3, 4, 5 ";
    return sql.join('\n');
}

// The subquery SL lists each distinct time and measure once. Slot k is then left-joined to the
// reading of sensor slotIds[k-1] at that same time and measure, so a time with no reading for that
// slot leaves s, v, c and d null.
QString GraphQueryText(int firstDay, int endDay, const QString& measures,
                       const std::array<qint32, kGraphSlots>& slotIds) {
    QStringList sql{" Select SL.tdatahora ttime, SL.ttipo, "};
    for (int k = 1; k <= kGraphSlots; ++k) {
        // Slot 1 gives columns s1, v1, c1 and d1, and so on up to slot 10. Only the last slot has
        // no trailing comma.
        sql << QStringLiteral(" SL%1.sensorid s%1, SL%1.valor v%1, SL%1.cnt c%1, S%1.description d%1")
                       .arg(k) +
                   (k < kGraphSlots ? ", " : " ");
    }
    sql << " From (Select distinct S.datahora tdatahora, S.tipo ttipo "
        << "       From sensor_log_values S  "
        << "       Where S.datahora >= " + QString::number(firstDay)
        << "         and S.datahora < " + QString::number(endDay)
        << "         and S.tipo in (" + measures + ") ) SL ";
    for (int k = 1; k <= kGraphSlots; ++k) {
        sql << QStringLiteral(
                   " left join sensor_log_values SL%1  on (SL.tdatahora = SL%1.datahora and "
                   "SL.ttipo = SL%1.tipo and SL%1.sensorid = %2) ")
                   .arg(k)
                   .arg(slotIds[size_t(k - 1)]);
    }
    // The sensor table is joined per slot only to fetch the description d<k>.
    for (int k = 1; k <= kGraphSlots; ++k)
        sql << QStringLiteral(" left join sensor S%1  on (SL%1.sensorid = S%1.sensorid) ").arg(k);
    sql << " Order By 1 asc, 2 asc ";
    return sql.join('\n');
}

std::array<qint32, kGraphSlots> SplitSensorSlots(const QList<qint32>& sensors) {
    std::array<qint32, kGraphSlots> ids;
    for (int k = 0; k < kGraphSlots; ++k)
        ids[size_t(k)] = k < sensors.size() ? sensors[k] : kEmptySlotId;
    return ids;
}

QString AuditQueryText() {
    // The day bounds are bound as :FIRSTDAY and :ENDDAY, not pasted into the text. Entries with
    // the same time keep their id order.
    return QStringList{" Select datahora, username, what, oldvalue, newvalue ", " From audit_trail ",
                       " Where datahora >= :FIRSTDAY ", "   and datahora < :ENDDAY ",
                       " Order By datahora, id "}
        .join('\n');
}
