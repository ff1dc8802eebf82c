// The factory tests' tables.
#include "tests/TestTable.h"

#include <QHeaderView>
#include <QTableWidget>

// Sets up a fixed-size grid whose cells the caller fills and shows when it is ready. The font is a
// copy of the table's own with just the point size changed. A non-null parent owns the table and
// deletes it.
QTableWidget *makeTestTable(int rows, int columns, QWidget *parent, const QRect &geometry, int pointSize)
{
    auto *table = new QTableWidget(rows, columns, parent);
    table->setGeometry(geometry);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    QFont font = table->font();
    font.setPointSize(pointSize);
    table->setFont(font);
    table->hide();
    return table;
}
