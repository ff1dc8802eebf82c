// The read-only tables of the factory tests: no headers, no scroll bars, no selection or
// editing, the given font size, hidden until the test shows it.
#pragma once

class QRect;
class QTableWidget;
class QWidget;

QTableWidget *makeTestTable(int rows, int columns, QWidget *parent, const QRect &geometry, int pointSize);
