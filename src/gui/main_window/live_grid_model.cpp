/*
 * Wraps the live sensor table in a proxy that filters rows by sensor state and decorates value
 * cells from SensorStates. filterAcceptsRow asks the states for a source row's flags. data answers
 * the state roles for the value columns and tints the whole row of a silent sensor; every other
 * request goes to the source table. Each changed signal from the states re-runs the filter, unless
 * every sensor is shown, and repaints every cell, since tints and hints can change while the
 * table's values stay the same.
 */
#include "gui/main_window/live_grid_model.h"

#include <QGuiApplication>

#include "core/alerts/sensor_states.h"
#include "core/foundation/clock.h"
#include "core/store/sensors_online_model.h"
#include "gui/main_window/cell_state_look.h"

namespace {

// The measure of a value column, -1 for the others.
int MeasureOfColumn(int column) {
    // The value columns are taken as the run from TEMP to BAT, so the offset from TEMP is the
    // measure index: TEMP gives 0, the next column 1, and so on up to BAT. Any column outside that
    // range gives -1.
    return column >= SensorsOnlineModel::TEMP && column <= SensorsOnlineModel::BAT
               ? column - SensorsOnlineModel::TEMP
               : -1;
}

}  // namespace

LiveGridModel::LiveGridModel(const SensorStates* states, QObject* parent)
    : QSortFilterProxyModel(parent), states_(states) {
    // With no states no connection is made, and the model passes the table through unfiltered and
    // undecorated.
    if (states_)
        connect(states_, &SensorStates::changed, this, &LiveGridModel::statesChanged);
}

void LiveGridModel::setFilter(int filter) {
    // Setting the filter that is already in use skips a needless refilter.
    if (filter == filter_)
        return;
    filter_ = filter;
    invalidateRowsFilter();
}

void LiveGridModel::statesChanged() {
    // Under kAllSensors every row passes whatever its state, so only a narrower filter needs to be
    // re-evaluated.
    if (filter_ != kAllSensors)
        invalidateRowsFilter();
    // Whole rows: a silent sensor's tint covers its name and time too.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool LiveGridModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Child rows and a missing state source always pass.
    if (filter_ == kAllSensors || !states_ || sourceParent.isValid())
        return true;
    const int flags = states_->sensorFlags(sourceRow);
    // kInRange (-1) keeps sensors with no flags at all. Any other value is a bit mask that keeps a
    // sensor sharing at least one bit: filter kSensorSilent keeps exactly the rows whose flags
    // include that bit. Flags are looked up by source row, so the states must number sensors as
    // the source table orders its rows.
    return filter_ == kInRange ? flags == 0 : (flags & filter_) != 0;
}

QVariant LiveGridModel::data(const QModelIndex& index, int role) const {
    if (!states_ || !index.isValid())
        return QSortFilterProxyModel::data(index, role);
    // A silent sensor's whole row, in a tint that keeps the palette's text readable.
    if (role == Qt::BackgroundRole && (states_->sensorFlags(mapToSource(index).row()) & kSensorSilent))
        return StateBackground(CellState::Silent, QGuiApplication::palette());
    // A name longer than its column is read whole in the hint.
    if (role == Qt::ToolTipRole && index.column() == SensorsOnlineModel::SENSOR) {
        // A hint given by the source wins. Without one, the displayed name itself becomes the
        // hint.
        const QVariant hint = QSortFilterProxyModel::data(index, role);
        return hint.isValid() ? hint : QSortFilterProxyModel::data(index, Qt::DisplayRole);
    }
    const int measure = MeasureOfColumn(index.column());
    if (measure < 0)
        return QSortFilterProxyModel::data(index, role);
    // State is looked up by source row, because the proxy's rows are filtered and can differ from
    // the source's.
    const CellStatus status = states_->cellStatus(mapToSource(index).row(), measure);
    switch (role) {
        case kCellStateRole:
            return int(status.state);
        case Qt::DecorationRole: {
            const QIcon marker = StateMarker(status.state, status.above);
            // A state without a marker gives no decoration rather than a null icon.
            return marker.isNull() ? QVariant() : QVariant(marker);
        }
        case Qt::BackgroundRole: {
            const QColor background = StateBackground(status.state, QGuiApplication::palette());
            // An invalid colour means the state has no tint, so the source's own background shows.
            return background.isValid() ? QVariant(background) : QSortFilterProxyModel::data(index, role);
        }
        case Qt::ToolTipRole: {
            const QString hint = CellToolTip(status, Now());
            return hint.isEmpty() ? QSortFilterProxyModel::data(index, role) : QVariant(hint);
        }
        default:
            return QSortFilterProxyModel::data(index, role);
    }
}
