/*
 * HistoryPage wraps a HistoryView and keeps its sensor, measure and day choices in the settings
 * store. The settings are mirrored in fields, so a page without a data module still reads and
 * writes them. In that case it shows only a captioned panel, History stays null, and every method
 * checks it before reaching the view. restoreLayout goes from settings to fields to view;
 * saveLayout goes from view to fields to settings.
 */
#include "gui/main_window/history_page.h"

#include <QVBoxLayout>

#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "gui/common/grid_layouts.h"
#include "gui/main_window/history_view.h"
#include "gui/main_window/titled_panel.h"

HistoryPage::HistoryPage(TDM* dataModule, QWidget* parent) : QFrame(parent) {
    setObjectName("PHistory");
    if (!dataModule) {
        MakeTitledPanel(this, TranslatableText("History"));
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    History = new HistoryView(*dataModule, this);
    layout->addWidget(History);
    // The user narrows the panel as far as wanted; its controls scroll out of sight rather than holding the
    // splitter.
    setMinimumWidth(200);
}

void HistoryPage::openSensors() {
    if (History)
        History->openHistorySensors();
}

void HistoryPage::refreshSensors() {
    if (History)
        History->refreshHistorySensors();
}

void HistoryPage::closeQueries() {
    if (History) {
        History->closeHistory();
        History->closeHistorySensors();
    }
}

void HistoryPage::fitColumnsToCaptions() {
    if (History)
        FitColumnsToCaptions(History->GridHistory);
}

void HistoryPage::restoreLayout() {
    // Start and end default to today's day number when nothing is stored.
    const QString today = QString::number(Today());
    HistorySensorId = ReadSetting(kHistorySensorId).toInt();
    HistoryMeasure = ReadSetting(kHistoryMeasure).toInt();
    HistoryStart = ReadSetting(kHistoryStart, today).toInt();
    HistoryEnd = ReadSetting(kHistoryEnd, today).toInt();
    if (History) {
        History->setSelectedSensorId(HistorySensorId);
        // The stored measure counts from 1 and the view's index from 0, so a stored 1 selects
        // index 0. saveLayout adds the 1 back, so an empty combo (−1) is stored as 0.
        History->setMeasureIndex(HistoryMeasure - 1);
        History->setStartDay(HistoryStart);
        History->setEndDay(HistoryEnd);
        RestoreGridLayout(History->GridHistory, "GRIDHISTORY");
    }
}

void HistoryPage::saveLayout() {
    if (History) {
        // The grid layout is stored only while a result is open; the choices are stored either
        // way.
        if (History->isHistoryOpen())
            SaveGridLayout(History->GridHistory, "GRIDHISTORY");
        HistorySensorId = History->selectedSensorId();
        HistoryMeasure = History->measureIndex() + 1;
        HistoryStart = History->startDay();
        HistoryEnd = History->endDay();
    }
    // Written even without a view, so the values read at start survive the run unchanged.
    WriteSetting(kHistorySensorId, HistorySensorId);
    WriteSetting(kHistoryMeasure, HistoryMeasure);
    WriteSetting(kHistoryStart, HistoryStart);
    WriteSetting(kHistoryEnd, HistoryEnd);
}
