/*
 * The header's record buttons act on the page's table here. Each one does nothing when the table
 * is missing or closed, and delete only marks the current record disabled.
 */
#include "gui/main_window/record_page.h"

#include "core/store/data_table.h"

void RecordPage::insertRecord() {
    DataTable* records = table();
    if (records && records->isOpen() && records->Append())
        editRecord();
}

void RecordPage::deleteRecord() {
    DataTable* records = table();
    if (!records || !records->isOpen() || records->currentRow() < 0)
        return;
    records->Edit();
    records->setFieldValue("DELETED", 1);
    records->Post();
}

void RecordPage::refreshRecords() {
    DataTable* records = table();
    if (records && records->isOpen())
        records->Refresh();
}
