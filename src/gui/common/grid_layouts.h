#pragma once

#include <QString>
#include <Qt>

class QTableView;

// Saved grid layouts: one entry per named grid in the XML file Browser.xml of the settings folder
// (GetSettingsDir), or in fileName when one is given. The entry of a grid is the element GRID_<n> under the
// root BROWSER, n the ELF hash of the name in decimal, holding LAYOUT (the layout bytes in MIME Base64),
// GRIDMODE ("0": Qt views always fetch rows on demand, there is no mode to switch) and GRIDHEIGHT (the
// view's height in pixels).
//
// The layout bytes describe each column by its field name, not by its position: a QHeaderView state is
// keyed by logical column, so after the model's columns change it would give one column another's width.
// Per column, in visual order: field name, width and hidden flag; then the sort indicator's field and
// order. A column's field name is, in this order of preference:
//   1. the model's headerData(section, Qt::Horizontal, kGridFieldRole), when it is a non-empty string —
//      models whose captions are translated should answer it, so a layout survives a language change;
//   2. for a QSqlQueryModel (and so QSqlTableModel), the name of the record's field;
//   3. the caption, headerData(section, Qt::Horizontal).
// On restore, a stored column whose field the model no longer has is left out, the others get their
// widths, hidden flags and relative order back, and columns the layout does not know follow them in their
// current order.

// The header role through which a model names the field behind a column.
inline constexpr int kGridFieldRole = Qt::UserRole;

// Writes the entry of one grid, replacing an older entry of the same name and keeping the other grids'.
// The file is replaced atomically; an unreadable or unparsable file is replaced by a new one. Never throws:
// a failed save is only traced in the debug log, so the calling window can always close.
void SaveGridLayout(QTableView* grid, const QString& name, const QString& fileName = QString());

// Applies the saved entry of one grid, if there is one. Never reports: a missing, unreadable or foreign
// file leaves the grid as designed. Anything but a regular file, a file over 4 MB or one nested deeper than
// 64 levels counts as foreign and is not parsed (only traced in the debug log). Steps run in the order
// GRIDMODE, GRIDHEIGHT, LAYOUT, and a missing or malformed element ends the restore with what came before it
// applied. A GRIDHEIGHT that is blank leaves the height alone; one that is not a number gives 100.
void RestoreGridLayout(QTableView* grid, const QString& name, const QString& fileName = QString());

// Widens every shown column that is narrower than its caption, so a translated caption is read whole.
// Call it before restoring a layout: the user's own widths win.
void FitColumnsToCaptions(QTableView* grid);
